// The volume control of the player bar (lying) and of the player view's pop-over (standing):
// 0 to 1 in hundredths, drawn by `DrawnRange`, so that a press sets the volume of the point
// pressed and the fill ends at the knob; the keyboard works the invisible input over it.
import { DrawnRange, OVERLAY_RANGE_HORIZONTAL, OVERLAY_RANGE_VERTICAL, rangeValueAt } from "./DrawnRange";

export const VOLUME_STEP = 0.01;

export function VolumeSlider(p: {
  /** The volume shown, 0 to 1 (0 while muted). */
  value: number;
  vertical?: boolean;
  title?: string;
  fill: string;
  track: string;
  /** Size and placement of the drawn bar. */
  className: string;
  testId: string;
  onVolumeChange: (volume: number) => void;
  /** A press on the slider has begun. */
  onPressStart?: () => void;
  /** The slider was let go after a press. */
  onRelease?: () => void;
}) {
  return (
    <DrawnRange
      vertical={p.vertical}
      fraction={p.value}
      fill={p.fill}
      track={p.track}
      enabled
      className={p.className}
      testId={p.testId}
      onPressStart={p.onPressStart}
      onPress={(share) => p.onVolumeChange(rangeValueAt(share, 1, VOLUME_STEP))}
      onRelease={p.onRelease}
    >
      <input
        type="range"
        min={0}
        max={1}
        step={VOLUME_STEP}
        value={p.value}
        title={p.title}
        aria-label="音量"
        className={p.vertical ? OVERLAY_RANGE_VERTICAL : OVERLAY_RANGE_HORIZONTAL}
        style={p.vertical ? { writingMode: "vertical-lr", direction: "rtl" } : undefined}
        onChange={(e) => p.onVolumeChange(Number(e.target.value))}
      />
    </DrawnRange>
  );
}
