// The player view's volume button and its pop-over: the volume in per cent over a standing
// slider. The pop-over closes on a mouse press outside it and 300 ms after the slider is let go,
// unless the slider is pressed again before then.
import { useEffect, useRef, useState } from "react";
import { Volume2, VolumeX } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import { VolumeSlider } from "./VolumeSlider";

/** The unplayed part of the volume slider, on its pop-over's own dark box. */
const VOLUME_TRACK = "rgba(255, 255, 255, 0.22)";
/** How long the volume pop-over stays after its slider is let go. */
const VOLUME_CLOSE_MS = 300;

export function VolumeButton(p: { volume: number; isMuted: boolean; onVolumeChange: (volume: number) => void }) {
  const { config } = useTheme();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const closer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shown = p.isMuted ? 0 : p.volume;
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  useEffect(
    () => () => {
      if (closer.current !== null) clearTimeout(closer.current);
    },
    [],
  );
  // A press that comes while the close after the last release is pending keeps the pop-over:
  // it is the same gesture going on (press, let go, press again and drag).
  const keepOpen = () => {
    if (closer.current !== null) clearTimeout(closer.current);
    closer.current = null;
  };
  const closeSoon = () => {
    keepOpen();
    closer.current = setTimeout(() => {
      closer.current = null;
      setOpen(false);
    }, VOLUME_CLOSE_MS);
  };
  return (
    // The box is not a containing block: the pop-over stands on the footer's top edge, above the
    // seek bar, and across at its static position, the button's left edge, moved by half the
    // button's width (18 px) and back by half its own to sit centred over the button.
    <div ref={box}>
      <button
        type="button"
        title="音量"
        className="rounded-full p-2 hover:bg-white/10"
        onClick={() => {
          keepOpen();
          setOpen((o) => !o);
        }}
      >
        {p.isMuted ? <VolumeX size={20} /> : <Volume2 size={20} />}
      </button>
      {open && (
        <div className="absolute bottom-full mb-2 ml-[18px] flex -translate-x-1/2 flex-col items-center gap-2 rounded-lg bg-black/70 p-3">
          <span className="text-xs">{Math.round(shown * 100)}%</span>
          <VolumeSlider
            vertical
            value={shown}
            fill={config.volumeSlider}
            track={VOLUME_TRACK}
            className="my-1 h-24 w-1.5"
            testId="volume-range"
            onVolumeChange={p.onVolumeChange}
            onPressStart={keepOpen}
            onRelease={closeSoon}
          />
        </div>
      )}
    </div>
  );
}
