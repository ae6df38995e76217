// The "排序" label, the select of sort keys and the button that turns the order between ascending
// and descending. The look of each part is the caller's, so each list keeps its own toolbar style.
import type { CSSProperties } from "react";
import { ArrowDownWideNarrow, ArrowUpNarrowWide } from "lucide-react";
import { OptionSelect } from "./OptionSelect";
import { useTheme } from "./ThemeProvider";

export interface SortControlsProps<K extends string> {
  options: readonly (readonly [K, string])[];
  sortKey: K;
  order: "asc" | "desc";
  onSortKey: (key: K) => void;
  onToggleOrder: () => void;
  selectStyle: CSSProperties;
  labelClassName?: string;
  selectClassName: string;
  buttonClassName: string;
  iconSize: number;
  /** The order button carries its title as its accessible name too. */
  namedButton?: boolean;
}

export function SortControls<K extends string>(p: SortControlsProps<K>) {
  const { config } = useTheme();
  const orderName = p.order === "asc" ? "升序" : "降序";
  return (
    <>
      <span className={p.labelClassName} style={{ color: config.textSecondary }}>
        排序
      </span>
      <OptionSelect
        aria-label="排序"
        className={p.selectClassName}
        style={p.selectStyle}
        options={p.options}
        value={p.sortKey}
        onChange={p.onSortKey}
      />
      <button
        type="button"
        title={orderName}
        aria-label={p.namedButton ? orderName : undefined}
        className={p.buttonClassName}
        onClick={p.onToggleOrder}
      >
        {p.order === "asc" ? (
          <ArrowUpNarrowWide size={p.iconSize} aria-hidden="true" />
        ) : (
          <ArrowDownWideNarrow size={p.iconSize} aria-hidden="true" />
        )}
      </button>
    </>
  );
}
