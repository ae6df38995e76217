import { useEffect, useRef, useState, type RefObject } from "react";
import { OptionSelect } from "../foundation/OptionSelect";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { EMPTY_METADATA_FILTER, METADATA_FIELDS, type MetadataField, type MetadataFilter } from "./listPipeline";

const LABELS: Record<MetadataField, string> = {
  country: "地区",
  artistType: "歌手类型",
  artistGender: "歌手性别",
  genre: "流派",
};

export function activeMetadataFields(filter: MetadataFilter): number {
  return METADATA_FIELDS.filter((f) => filter[f]).length;
}

export interface MetadataFilterPopoverProps {
  open: boolean;
  anchorRef: RefObject<HTMLElement | null>;
  filter: MetadataFilter;
  availableValues: Record<MetadataField, string[]>;
  onConfirm: (filter: MetadataFilter) => void;
  onClose: () => void;
}

export function MetadataFilterPopover({
  open,
  anchorRef,
  filter,
  availableValues,
  onConfirm,
  onClose,
}: MetadataFilterPopoverProps) {
  const { config } = useTheme();
  const [working, setWorking] = useState(filter);
  const panel = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // The working copy is the applied filter again in the render that opens the popover (or brings
  // a new applied filter while it is open): reset in an effect, an opening would first be painted
  // with the last one's unconfirmed choice.
  useOpening(open, () => setWorking(filter), filter);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (panel.current?.contains(t) || anchorRef.current?.contains(t)) return;
      closeRef.current();
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open, anchorRef]);

  if (!open) return null;
  const k = activeMetadataFields(working);
  return (
    <div
      ref={panel}
      role="dialog"
      aria-label="元信息筛选"
      className="absolute top-full right-0 z-50 mt-2 max-h-[400px] min-w-[220px] overflow-y-auto rounded-xl border p-3 text-sm shadow-lg"
      style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
    >
      <div className="mb-2 flex items-center justify-between">
        <span className="font-medium">元信息筛选</span>
        {k > 0 ? (
          <button
            type="button"
            className="text-xs underline"
            style={{ color: config.accent }}
            onClick={() => setWorking(EMPTY_METADATA_FILTER)}
          >
            重置
          </button>
        ) : null}
      </div>
      {METADATA_FIELDS.map((f) => {
        const values = availableValues[f];
        return (
          <label key={f} className="mb-2 block">
            <span className="mb-1 block text-xs" style={{ color: config.textSecondary }}>
              {LABELS[f]}
            </span>
            <OptionSelect
              aria-label={LABELS[f]}
              className="h-8 w-full rounded-lg border px-2 disabled:opacity-50"
              style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
              disabled={values.length === 0}
              options={[
                ["", values.length === 0 ? "暂无数据" : "全部"] as const,
                ...values.map((v) => [v, v] as const),
              ]}
              value={working[f]}
              onChange={(v) => setWorking({ ...working, [f]: v })}
            />
          </label>
        );
      })}
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          className="rounded-lg px-3 py-1"
          style={{ backgroundColor: config.buttonSecondaryBg, color: config.buttonSecondaryText }}
          onClick={onClose}
        >
          取消
        </button>
        <button
          type="button"
          className="rounded-lg px-3 py-1"
          style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
          onClick={() => {
            onConfirm(working);
            onClose();
          }}
        >
          确定{k > 0 ? ` (${k})` : ""}
        </button>
      </div>
    </div>
  );
}
