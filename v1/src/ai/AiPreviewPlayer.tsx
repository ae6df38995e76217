// The review dialog's small player: one hidden audio element fed by the local media server, a
// round play button and a thin progress bar that seeks on press and drag.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Pause, Play } from "lucide-react";
import { mediaFileUrl } from "../foundation/media";
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { formatPlayTime } from "../player/trackDisplay";

export interface AiPreviewPlayerProps {
  track: TrackV2 | null;
  mediaBaseUrl: string;
  onPauseMainPlayer?: () => void;
  isPlaying: boolean;
  onPlayStateChange: (playing: boolean) => void;
}

/** The source of a track, or nothing without a track or base address. */
export function previewSource(track: TrackV2 | null, base: string): string | undefined {
  if (!track || !base || !track.absPath) return undefined;
  return mediaFileUrl(base, track.absPath);
}

const ignoreRefusal = (p: Promise<void> | undefined) => void p?.catch(() => {});

export function AiPreviewPlayer({
  track,
  mediaBaseUrl,
  onPauseMainPlayer,
  isPlaying,
  onPlayStateChange,
}: AiPreviewPlayerProps) {
  const { config } = useTheme();
  const audio = useRef<HTMLAudioElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const dragging = useRef(false);
  const latest = useRef({ isPlaying, onPauseMainPlayer, onPlayStateChange });
  latest.current = { isPlaying, onPauseMainPlayer, onPlayStateChange };
  const src = previewSource(track, mediaBaseUrl);

  // A new track starts from nothing; it plays at once when playing was asked for.
  useEffect(() => {
    setPosition(0);
    setDuration(0);
    const el = audio.current;
    if (!el) return;
    if (src && latest.current.isPlaying) {
      latest.current.onPauseMainPlayer?.();
      el.load();
      ignoreRefusal(el.play());
    } else {
      el.pause();
    }
  }, [src]);

  // Playing switched for the same track.
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    const el = audio.current;
    if (!el) return;
    if (isPlaying && src) {
      latest.current.onPauseMainPlayer?.();
      ignoreRefusal(el.play());
    } else {
      el.pause();
    }
  }, [isPlaying]);

  const seekTo = (clientX: number) => {
    const el = audio.current;
    const box = bar.current?.getBoundingClientRect();
    if (!el || !box || box.width <= 0 || !Number.isFinite(el.duration)) return;
    const ratio = Math.min(1, Math.max(0, (clientX - box.left) / box.width));
    const target = ratio * el.duration;
    el.currentTime = target;
    setPosition(target);
  };

  const onPressBar = (e: ReactPointerEvent<HTMLDivElement>) => {
    dragging.current = true;
    seekTo(e.clientX);
    const move = (ev: PointerEvent) => seekTo(ev.clientX);
    const up = () => {
      dragging.current = false;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const label = track ? track.title || track.name : "";
  const ratio = duration > 0 ? Math.min(1, position / duration) : 0;
  return (
    <div
      className="flex items-center gap-3"
      data-testid="ai-preview-player"
      title={track ? `${label} · ${formatPlayTime(position)} / ${formatPlayTime(duration)}` : undefined}
    >
      <audio
        ref={audio}
        src={src}
        preload="auto"
        className="hidden"
        onTimeUpdate={(e) => {
          if (!dragging.current) setPosition(e.currentTarget.currentTime);
        }}
        onDurationChange={(e) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0)}
        onLoadedMetadata={(e) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0)}
        onEnded={(e) => {
          e.currentTarget.currentTime = 0;
          setPosition(0);
          latest.current.onPlayStateChange(false);
        }}
      />
      <button
        type="button"
        title={isPlaying ? "暂停" : "播放"}
        disabled={!track}
        className="inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-full disabled:opacity-40"
        style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
        onClick={() => onPlayStateChange(!isPlaying)}
      >
        {isPlaying ? <Pause size={14} aria-hidden="true" /> : <Play size={14} aria-hidden="true" />}
      </button>
      <div
        ref={bar}
        role="progressbar"
        aria-label="试听进度"
        aria-valuemin={0}
        aria-valuemax={Math.round(duration)}
        aria-valuenow={Math.round(position)}
        className="h-1.5 flex-1 cursor-pointer rounded-full"
        style={{ backgroundColor: config.playerProgressBg }}
        onPointerDown={onPressBar}
      >
        <div className="h-full rounded-full" style={{ width: `${ratio * 100}%`, backgroundColor: config.accent }} />
      </div>
    </div>
  );
}
