// The short preview of one copy in the duplicate manager, played through the media server while
// the main player is paused.
import { useEffect, useRef, useState } from "react";
import { Pause, Play } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import type { TrackV2 } from "../foundation/records";
import { mediaFileUrl } from "../foundation/media";
import { formatPlayTime } from "../player/trackDisplay";

/** The media server's address of the copy; empty without a path or a base URL. */
export function previewSource(track: Pick<TrackV2, "absPath"> | null, mediaBaseUrl: string): string {
  if (!track || !track.absPath || !mediaBaseUrl) return "";
  return mediaFileUrl(mediaBaseUrl, track.absPath);
}

export interface DuplicatePreviewPlayerProps {
  track: TrackV2 | null;
  mediaBaseUrl: string;
  onPauseMainPlayer: () => void;
}

export function DuplicatePreviewPlayer({ track, mediaBaseUrl, onPauseMainPlayer }: DuplicatePreviewPlayerProps) {
  const { config } = useTheme();
  const audio = useRef<HTMLAudioElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [dragging, setDragging] = useState(false);
  const draggingRef = useRef(false);
  const pauseMain = useRef(onPauseMainPlayer);
  pauseMain.current = onPauseMainPlayer;
  const src = previewSource(track, mediaBaseUrl);
  const trackId = track?.id;

  useEffect(() => {
    setPlaying(false);
    setTime(0);
    setDuration(0);
    const el = audio.current;
    if (!trackId || !el || !el.getAttribute("src")) return;
    pauseMain.current();
    el.play()?.catch(() => {});
    setPlaying(true);
  }, [trackId]);

  const seekTo = (clientX: number) => {
    const el = audio.current;
    const box = bar.current?.getBoundingClientRect();
    if (!el || !box || box.width <= 0) return;
    const fraction = Math.min(1, Math.max(0, (clientX - box.left) / box.width));
    const at = fraction * (duration || 0);
    if (Number.isFinite(at)) {
      el.currentTime = at;
      setTime(at);
    }
  };

  useEffect(() => {
    if (!dragging) return;
    const move = (e: MouseEvent) => seekTo(e.clientX);
    const up = () => {
      draggingRef.current = false;
      setDragging(false);
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
    return () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
  });

  const toggle = () => {
    const el = audio.current;
    if (!el || !track) return;
    if (playing) {
      el.pause();
      setPlaying(false);
    } else {
      pauseMain.current();
      el.play()?.catch(() => {});
      setPlaying(true);
    }
  };

  const label = track ? track.title || track.name : "";
  const fraction = duration > 0 ? Math.min(1, time / duration) : 0;
  return (
    <div
      className="flex h-12 shrink-0 items-center gap-3 border-t px-5"
      style={{ borderColor: config.borderLight }}
      data-testid="duplicate-preview"
      title={track ? `${label} · ${formatPlayTime(time)} / ${formatPlayTime(duration)}` : undefined}
    >
      <audio
        ref={audio}
        src={src || undefined}
        onTimeUpdate={(e) => {
          if (!draggingRef.current) setTime(e.currentTarget.currentTime);
        }}
        onLoadedMetadata={(e) => setDuration(e.currentTarget.duration)}
        onDurationChange={(e) => setDuration(e.currentTarget.duration)}
        onEnded={() => {
          setPlaying(false);
          setTime(0);
        }}
      />
      <button
        type="button"
        title={playing ? "暂停" : "播放"}
        aria-label={playing ? "暂停" : "播放"}
        disabled={!track}
        onClick={toggle}
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full disabled:opacity-40"
        style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
      >
        {playing ? <Pause size={14} aria-hidden="true" /> : <Play size={14} aria-hidden="true" />}
      </button>
      <span className="w-40 truncate text-xs" style={{ color: config.textSecondary }}>
        {label}
      </span>
      <div
        id="mini-progress-bar"
        ref={bar}
        className="relative h-1.5 flex-1 cursor-pointer rounded-full"
        style={{ backgroundColor: config.playerProgressBg }}
        onMouseDown={(e) => {
          draggingRef.current = true;
          setDragging(true);
          seekTo(e.clientX);
        }}
      >
        <div
          className="absolute inset-y-0 left-0 rounded-full"
          style={{ width: `${fraction * 100}%`, backgroundColor: config.playerProgressFill }}
        />
      </div>
      <span className="w-20 text-right text-xs tabular-nums" style={{ color: config.textMuted }}>
        {formatPlayTime(time)} / {formatPlayTime(duration)}
      </span>
    </div>
  );
}
