// The lyric tab: the lines of the display mode, the active line followed in the middle of the
// area, a pause of that following while the user scrolls, and "play from here" on synced lines.
//
// Only the user's own scrolling pauses the following: the wheel, a touch, a scrolling key or a
// drag of the area's scroll bar. The browser scrolls the area by itself too (a resize moves the
// lines, and it keeps what was in view in place), and those scrolls must not pause anything: a
// resize centres the active line again instead.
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

/** Keys that scroll the area when it has the focus. */
const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End", " "]);

/** Whether a key aimed at `target` edits, chooses or presses something rather than scrolling. */
function takesKeys(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT", "BUTTON"].includes(target.tagName))
  );
}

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
  const pauseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // While the user holds a press on the area itself (its scroll bar) or a scrolling key, the
  // area's scrolls are the user's. The key goes to whatever has the focus, often the page's body,
  // so it is heard on the whole document.
  const barHeld = useRef(false);
  const keyHeld = useRef(false);
  const [paused, setPaused] = useState(false);
  const [clicked, setClicked] = useState<number | null>(null);
  const hasLines = p.lines.length > 0;
  const synced = hasLines && !isUnsynced(p.lines);
  const active = synced ? activeLineIndex(p.lines, p.currentTime) : -1;
  const activeTime = active >= 0 ? p.lines[active].time : null;
  const followed = followedLineIndex(p.lines, active, p.mode);
  const following = p.visible && !paused && synced && followed >= 0;

  // Only the lyric area scrolls: the line is centred by the area's own scroll position, since
  // scrolling the line into view would also scroll every scrollable ancestor (the player view).
  const scrollToLine = (index: number, smooth: boolean) => {
    const box = area.current;
    const el = box?.querySelector<HTMLElement>(`[data-line="${index}"]`);
    if (!box || !el) return;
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
    if (following) scrollToLine(followed, !p.instantWhenPaused || p.isPlaying);
  }, [followed, p.mode, following]);

  // A new size of the area moves the middle: the followed line is centred again at once.
  const recentre = useRef(() => {});
  recentre.current = () => {
    if (following) scrollToLine(followed, false);
  };
  useEffect(() => {
    const box = area.current;
    if (!hasLines || !box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => recentre.current());
    observer.observe(box);
    return () => observer.disconnect();
  }, [hasLines]);

  useEffect(() => {
    const releaseBar = () => {
      barHeld.current = false;
    };
    const keyDown = (e: KeyboardEvent) => {
      if (SCROLL_KEYS.has(e.key) && !takesKeys(e.target)) keyHeld.current = true;
    };
    const keyUp = () => {
      keyHeld.current = false;
    };
    window.addEventListener("pointerup", releaseBar);
    window.addEventListener("pointercancel", releaseBar);
    window.addEventListener("keydown", keyDown);
    window.addEventListener("keyup", keyUp);
    window.addEventListener("blur", keyUp);
    return () => {
      window.removeEventListener("pointerup", releaseBar);
      window.removeEventListener("pointercancel", releaseBar);
      window.removeEventListener("keydown", keyDown);
      window.removeEventListener("keyup", keyUp);
      window.removeEventListener("blur", keyUp);
    };
  }, []);

  /** The user scrolls: the following rests for `pauseMs` after the last such scroll. */
  const userScroll = () => {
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
    <div
      ref={area}
      className="h-full overflow-y-auto px-4 text-center [overflow-anchor:none]"
      data-testid="lyric-lines"
      data-paused={paused ? "true" : undefined}
      onWheel={userScroll}
      onTouchMove={userScroll}
      onPointerDown={(e) => {
        barHeld.current = e.target === e.currentTarget;
      }}
      onScroll={() => {
        if (barHeld.current || keyHeld.current) userScroll();
      }}
    >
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
