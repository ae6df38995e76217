// A range control drawn by the page: a rounded track, its filled part and a knob in the colours
// given, with the real range input (passed as the child, made invisible by `OVERLAY_RANGE_*`)
// laid over it, so that pointer and keyboard work it as the browser's own while the browser's
// look (its fill colour differs between web views) never shows. A focus ring marks it for the
// keyboard.
import type { ReactNode } from "react";

/** Classes that lay an invisible range input over a horizontal `DrawnRange`. */
export const OVERLAY_RANGE_HORIZONTAL =
  "absolute inset-x-0 top-1/2 m-0 h-4 w-full -translate-y-1/2 cursor-pointer opacity-0 disabled:cursor-default";
/** Classes that lay an invisible range input over a vertical `DrawnRange` (lowest value at the bottom). */
export const OVERLAY_RANGE_VERTICAL =
  "absolute inset-y-0 left-1/2 m-0 h-full w-4 -translate-x-1/2 cursor-pointer opacity-0 disabled:cursor-default";

export function DrawnRange(p: {
  /** The filled share, 0 to 1 (clamped). */
  fraction: number;
  fill: string;
  track: string;
  vertical?: boolean;
  /** Without a knob while the control cannot be used. */
  enabled: boolean;
  /** Size and placement of the track. */
  className: string;
  testId?: string;
  children: ReactNode;
}) {
  const share = `${Math.max(0, Math.min(1, Number.isFinite(p.fraction) ? p.fraction : 0)) * 100}%`;
  return (
    <div
      className={`relative rounded-full has-[:focus-visible]:ring-2 has-[:focus-visible]:ring-white/60 ${p.className}`}
      style={{ backgroundColor: p.track }}
      data-testid={p.testId}
      data-drawn-range=""
    >
      <div
        className={p.vertical ? "absolute inset-x-0 bottom-0 rounded-full" : "absolute inset-y-0 left-0 rounded-full"}
        style={{ backgroundColor: p.fill, [p.vertical ? "height" : "width"]: share }}
        data-range-fill=""
      />
      {p.enabled && (
        <div
          className={
            p.vertical
              ? "pointer-events-none absolute left-1/2 h-3 w-3 -translate-x-1/2 translate-y-1/2 rounded-full shadow"
              : "pointer-events-none absolute top-1/2 h-3 w-3 -translate-x-1/2 -translate-y-1/2 rounded-full shadow"
          }
          style={{ backgroundColor: p.fill, [p.vertical ? "bottom" : "left"]: share }}
          data-range-knob=""
        />
      )}
      {p.children}
    </div>
  );
}
