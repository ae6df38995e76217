// The "标签" button of the file list and its popover: "无标签" and one toggle per tag by group.
import { useEffect, useRef, useState } from "react";
import type { LibraryStateV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { toggleFilterTag, toggleFilterUntagged, type WifiTagFilter as Filter } from "./wifiFiles";

export interface WifiTagFilterProps {
  state: LibraryStateV2;
  filter: Filter;
  onChange: (next: Filter) => void;
}

export function WifiTagFilter({ state, filter, onChange }: WifiTagFilterProps) {
  const { config } = useTheme();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const chosen = filter.tagIds.size + (filter.untagged ? 1 : 0);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open]);

  const toggle = (on: boolean, color: string, label: string, onClick: () => void, key: string) => (
    <button
      key={key}
      type="button"
      aria-pressed={on}
      className="rounded-full border px-2 py-0.5 text-xs"
      style={on ? { backgroundColor: color, borderColor: color, color: "#ffffff" } : { borderColor: color, color }}
      onClick={onClick}
    >
      {label}
    </button>
  );

  return (
    <div ref={box} className="relative">
      <button
        type="button"
        className="h-8 rounded-lg border px-2 text-sm"
        style={{ borderColor: chosen > 0 ? config.accent : config.border }}
        onClick={() => setOpen((o) => !o)}
      >
        标签{chosen > 0 ? `(${chosen})` : ""}
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="标签筛选"
          className="absolute right-0 z-20 mt-1 w-72 space-y-3 rounded-xl border p-3 shadow-lg"
          style={{ backgroundColor: config.cardBg, borderColor: config.border }}
        >
          <section>
            <div className="mb-1 text-xs font-semibold" style={{ color: config.textSecondary }}>
              特殊筛选
            </div>
            {toggle(
              filter.untagged,
              config.textSecondary,
              "无标签",
              () => onChange(toggleFilterUntagged(filter)),
              "untagged",
            )}
          </section>
          {state.tagGroups.map((g) => (
            <section key={g.id}>
              <div className="mb-1 text-xs font-semibold" style={{ color: config.textSecondary }}>
                {g.name}
              </div>
              <div className="flex flex-wrap gap-1">
                {g.tags.map((t) =>
                  toggle(
                    filter.tagIds.has(t.id),
                    t.color || g.color,
                    t.name,
                    () => onChange(toggleFilterTag(filter, t.id)),
                    t.id,
                  ),
                )}
              </div>
            </section>
          ))}
          {chosen > 0 && (
            <button
              type="button"
              className="text-xs underline"
              style={{ color: config.textSecondary }}
              onClick={() => onChange({ tagIds: new Set(), untagged: false })}
            >
              清除筛选
            </button>
          )}
        </div>
      )}
    </div>
  );
}
