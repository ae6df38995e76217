// The range control that seeks the playing track: 0 to the shown duration (to 1 while it is
// unknown), in tenths of a second.
export const SEEK_STEP = 0.1;

export function SeekSlider(p: {
  currentTime: number;
  duration: number;
  disabled: boolean;
  title: string;
  className: string;
  onSeek: (seconds: number) => void;
}) {
  const max = p.duration > 0 ? p.duration : 1;
  return (
    <input
      type="range"
      className={p.className}
      min={0}
      max={max}
      step={SEEK_STEP}
      value={Math.min(p.currentTime, max)}
      title={p.title}
      disabled={p.disabled}
      onChange={(e) => p.onSeek(Number(e.target.value))}
    />
  );
}
