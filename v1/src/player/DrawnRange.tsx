// A range control drawn by the page: a rounded track, its filled part and a knob in the colours
// given, with the real range input (passed as the child, made invisible by `OVERLAY_RANGE_*`)
// laid over it, so that the keyboard works it as the browser's own while the browser's look (its
// fill colour differs between web views) never shows. A focus ring marks it for the keyboard.
//
// Pointer presses and drags are taken by the drawing itself, not by the input: the browser maps
// a press by its own (here invisible) knob, which leaves half a knob dead at each end and shifts
// the rest; the drawing maps the pressed point along its own length to the share handed to
// `onPress`, and focuses the input so that the keyboard goes on from there.
import type { PointerEvent as ReactPointerEvent, ReactNode } from "react";

/** Classes that lay an invisible range input over a horizontal `DrawnRange`. */
export const OVERLAY_RANGE_HORIZONTAL =
  "absolute inset-x-0 top-1/2 m-0 h-4 w-full -translate-y-1/2 cursor-pointer opacity-0 disabled:cursor-default";
/** Classes that lay an invisible range input over a vertical `DrawnRange` (lowest value at the bottom). */
export const OVERLAY_RANGE_VERTICAL =
  "absolute inset-y-0 left-1/2 m-0 h-full w-4 -translate-x-1/2 cursor-pointer opacity-0 disabled:cursor-default";

/** The value at `share` (0 to 1, clamped) of a range from 0 to `max`, on its `step`. */
export function rangeValueAt(share: number, max: number, step: number): number {
  const perUnit = Math.round(1 / step);
  const clamped = Math.max(0, Math.min(1, Number.isFinite(share) ? share : 0));
  return Math.min(max, Math.round(clamped * max * perUnit) / perUnit);
}

/** The share of the box's length at the pointer: from the left, or from the bottom when vertical. */
function shareAt(box: DOMRect, vertical: boolean, x: number, y: number): number {
  const share = vertical ? (box.bottom - y) / box.height : (x - box.left) / box.width;
  return Math.max(0, Math.min(1, share));
}

export function DrawnRange(p: {
  /** The filled share, 0 to 1 (clamped). */
  fraction: number;
  fill: string;
  track: string;
  vertical?: boolean;
  /** Without a knob, and deaf to the pointer, while the control cannot be used. */
  enabled: boolean;
  /** Whether the knob is drawn while the control can be used (default: always). */
  showKnob?: boolean;
  /** Size and placement of the track. */
  className: string;
  testId?: string;
  /** A new press has begun, before its first `onPress`. */
  onPressStart?: () => void;
  /** The share of the length pressed or dragged to, 0 to 1. */
  onPress: (share: number) => void;
  /** The pointer let go after a press. */
  onRelease?: () => void;
  children: ReactNode;
}) {
  const share = `${Math.max(0, Math.min(1, Number.isFinite(p.fraction) ? p.fraction : 0)) * 100}%`;
  const press = (e: ReactPointerEvent<HTMLDivElement>) =>
    p.onPress(shareAt(e.currentTarget.getBoundingClientRect(), p.vertical === true, e.clientX, e.clientY));
  return (
    <div
      className={`relative touch-none rounded-full has-[:focus-visible]:ring-2 has-[:focus-visible]:ring-white/60 ${p.className}`}
      style={{ backgroundColor: p.track }}
      data-testid={p.testId}
      data-drawn-range=""
      // The browser's own handling of the press would move the input by its knob's reckoning.
      onMouseDown={(e) => e.preventDefault()}
      onPointerDown={(e) => {
        if (!p.enabled || e.button !== 0) return;
        e.currentTarget.querySelector("input")?.focus({ preventScroll: true });
        e.currentTarget.setPointerCapture(e.pointerId);
        p.onPressStart?.();
        press(e);
      }}
      onPointerMove={(e) => {
        if (p.enabled && e.currentTarget.hasPointerCapture(e.pointerId)) press(e);
      }}
      onPointerUp={(e) => {
        if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
        e.currentTarget.releasePointerCapture(e.pointerId);
        p.onRelease?.();
      }}
    >
      <div
        className={p.vertical ? "absolute inset-x-0 bottom-0 rounded-full" : "absolute inset-y-0 left-0 rounded-full"}
        style={{ backgroundColor: p.fill, [p.vertical ? "height" : "width"]: share }}
        data-range-fill=""
      />
      {p.enabled && p.showKnob !== false && (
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
