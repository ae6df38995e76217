// The range control that seeks the playing track: 0 to the shown duration (to 1 while it is
// unknown), in tenths of a second, drawn by `DrawnRange`, so that a press seeks to the point
// pressed and the fill ends at the knob; the keyboard works the invisible input over it.
import type { ReactNode } from "react";
import { DrawnRange, OVERLAY_RANGE_HORIZONTAL, rangeValueAt } from "./DrawnRange";

export const SEEK_STEP = 0.1;

export function SeekSlider(p: {
  currentTime: number;
  duration: number;
  disabled: boolean;
  title: string;
  fill: string;
  track: string;
  /** Size and placement of the drawn bar. */
  className: string;
  testId: string;
  /** Whether the knob is drawn while seeking is possible (default: always). */
  showKnob?: boolean;
  onSeek: (seconds: number) => void;
  /** Drawn inside the bar, after the input (a label that follows the knob). */
  children?: ReactNode;
}) {
  const max = p.duration > 0 ? p.duration : 1;
  return (
    <DrawnRange
      fraction={p.duration > 0 ? p.currentTime / p.duration : 0}
      fill={p.fill}
      track={p.track}
      enabled={!p.disabled}
      showKnob={p.showKnob}
      className={p.className}
      testId={p.testId}
      onPress={(share) => p.onSeek(rangeValueAt(share, p.duration, SEEK_STEP))}
    >
      <input
        type="range"
        className={OVERLAY_RANGE_HORIZONTAL}
        min={0}
        max={max}
        step={SEEK_STEP}
        value={Math.min(p.currentTime, max)}
        title={p.title}
        disabled={p.disabled}
        onChange={(e) => p.onSeek(Number(e.target.value))}
      />
      {p.children}
    </DrawnRange>
  );
}
