import { useRef, type CSSProperties, type HTMLAttributes } from "react";
import { RotateCcw } from "lucide-react";
import { useTheme } from "./ThemeProvider";

/** Shown, and offered to the system colour chooser, when no colour is set. */
export const DEFAULT_PICKER_COLOR = "#64748b";

export interface ColorPickerProps extends Omit<HTMLAttributes<HTMLSpanElement>, "onChange"> {
  value?: string | null;
  /** Called with a #rrggbb text, or with undefined when the colour is cleared. */
  onChange: (color: string | undefined) => void;
  allowClear?: boolean;
}

export function ColorPicker({ value, onChange, allowClear = false, className, style, ...rest }: ColorPickerProps) {
  const { config } = useTheme();
  const input = useRef<HTMLInputElement>(null);
  const shown = value || DEFAULT_PICKER_COLOR;
  return (
    <span
      {...rest}
      className={["inline-flex items-center gap-1", className].filter(Boolean).join(" ")}
      style={
        {
          "--cp-muted": config.textMuted,
          "--cp-hover-bg": config.hoverBg,
          "--cp-hover-text": config.text,
          ...style,
        } as CSSProperties
      }
    >
      <button
        type="button"
        title="选择颜色"
        className="h-4 w-4 rounded-full border transition-transform hover:scale-110"
        style={{ backgroundColor: shown, borderColor: config.border }}
        onClick={() => input.current?.click()}
      />
      <input
        ref={input}
        type="color"
        className="sr-only"
        tabIndex={-1}
        aria-hidden="true"
        value={shown}
        onChange={(e) => onChange(e.target.value)}
      />
      {allowClear && value ? (
        <button
          type="button"
          title="恢复默认（使用标签组颜色）"
          className="inline-flex h-4 w-4 items-center justify-center rounded-full text-(--cp-muted) hover:bg-(--cp-hover-bg) hover:text-(--cp-hover-text)"
          onClick={() => onChange(undefined)}
        >
          <RotateCcw size={10} aria-hidden="true" />
        </button>
      ) : null}
    </span>
  );
}
