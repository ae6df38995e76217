// The lyric tab: the lines of the display mode, the active line followed in the middle of the
// area, a pause of that following while the user scrolls, and "play from here" on synced lines.
import { useEffect, useRef, useState } from "react";
import { Play } from "lucide-react";
import type { LyricLine } from "../library/lrc";
import {
  activeLineIndex,
  followedLineIndex,
  isUnsynced,
  lineText,
  shownInMode,
  type LyricDisplayMode,
} from "./lyricView";
import type { LyricsStatus } from "./useTrackLyrics";
import { centreWithin } from "../foundation/scrollWithin";

/** How long a scroll the view made itself counts as its own. */
const OWN_SCROLL_MS = 800;

export interface LyricPaneProps {
  lines: readonly LyricLine[];
  status: LyricsStatus;
  mode: LyricDisplayMode;
  currentTime: number;
  isPlaying: boolean;
  /** Whether the lyric tab is shown (following runs only then). */
  visible: boolean;
  /** How long a user scroll pauses the following. */
  pauseMs: number;
  /** Follows without smooth scrolling while paused (the preview does). */
  instantWhenPaused?: boolean;
  /** Seeks for "play from here"; without it synced lines offer no such button. */
  onSeek?: (seconds: number) => void;
  onPlay?: () => void;
}

export function LyricPane(p: LyricPaneProps) {
  const area = useRef<HTMLDivElement | null>(null);
  const ownUntil = useRef(0);
  const pauseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [paused, setPaused] = useState(false);
  const [clicked, setClicked] = useState<number | null>(null);
  const synced = p.lines.length > 0 && !isUnsynced(p.lines);
  const active = synced ? activeLineIndex(p.lines, p.currentTime) : -1;
  const activeTime = active >= 0 ? p.lines[active].time : null;
  const followed = followedLineIndex(p.lines, active, p.mode);

  // Only the lyric area scrolls: the line is centred by the area's own scroll position, since
  // scrolling the line into view would also scroll every scrollable ancestor (the player view).
  const scrollToLine = (index: number, smooth: boolean) => {
    const box = area.current;
    const el = box?.querySelector<HTMLElement>(`[data-line="${index}"]`);
    if (!box || !el) return;
    ownUntil.current = Date.now() + OWN_SCROLL_MS;
    centreWithin(box, el, smooth ? "smooth" : "auto");
  };

  const endPause = () => {
    if (pauseTimer.current !== null) clearTimeout(pauseTimer.current);
    pauseTimer.current = null;
    setPaused(false);
  };
  useEffect(() => endPause, []);

  // Follow the active line (also after a change of the display mode).
  useEffect(() => {
    if (!p.visible || paused || !synced || followed < 0) return;
    scrollToLine(followed, !p.instantWhenPaused || p.isPlaying);
  }, [followed, p.mode, p.visible, paused, synced]);

  const onScroll = () => {
    if (Date.now() < ownUntil.current) return;
    if (pauseTimer.current !== null) clearTimeout(pauseTimer.current);
    setPaused(true);
    pauseTimer.current = setTimeout(() => {
      pauseTimer.current = null;
      setPaused(false);
    }, p.pauseMs);
  };

  if (p.lines.length === 0) {
    return (
      <div className="flex h-full items-center justify-center text-white/60">
        {p.status === "loading" ? "正在加载歌词..." : "暂无歌词"}
      </div>
    );
  }

  return (
    <div ref={area} className="h-full overflow-y-auto px-4 text-center" onScroll={onScroll} data-testid="lyric-lines">
      {/* Half the pane's height above the first line and below the last, so both can be centred. */}
      <div className="h-1/2" aria-hidden="true" />
      {p.lines.map((line, i) =>
        shownInMode(line, p.mode) ? (
          <div
            key={i}
            data-line={i}
            data-active={activeTime !== null && line.time === activeTime ? "true" : undefined}
            className="group relative py-2 transition-all"
            onMouseLeave={() => setClicked((c) => (c === i ? null : c))}
          >
            <span
              className={
                activeTime !== null && line.time === activeTime
                  ? "text-xl font-semibold text-white"
                  : "text-base text-white/55"
              }
            >
              {lineText(line)}
            </span>
            {synced && p.onSeek && clicked !== i && (
              <button
                type="button"
                title="从这里播放"
                className="absolute top-1/2 right-2 hidden -translate-y-1/2 rounded-full p-1 text-white/80 group-hover:block"
                onClick={() => {
                  setClicked(i);
                  p.onSeek?.(line.time);
                  if (!p.isPlaying) p.onPlay?.();
                  endPause();
                  scrollToLine(i, true);
                }}
              >
                <Play size={14} />
              </button>
            )}
          </div>
        ) : null,
      )}
      <div className="h-1/2" aria-hidden="true" />
    </div>
  );
}
