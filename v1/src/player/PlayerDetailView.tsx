// The full-window player: cover, the current track, its lyrics, the queue and the history, and
// the transport controls. Nothing renders while it is closed; its tab and display mode stay.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronDown, Loader2, Maximize2, Minimize2, Minus, Music, Search, X } from "lucide-react";
import type { TrackV2 } from "../foundation/records";
import { appWindow, dragRegion } from "../foundation/host";
import { OptionSelect } from "../foundation/OptionSelect";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import type { LyricLine } from "../library/lrc";
import { LyricPane } from "./LyricPane";
import { LyricPreviewPanel } from "./LyricPreviewPanel";
import type { PreviewLyric } from "./lyricSearch";
import { isTranslationLine, type LyricDisplayMode } from "./lyricView";
import type { PlayMode } from "./playOrder";
import { HistoryList, QueueList } from "./QueueList";
import { SeekSlider } from "./SeekSlider";
import { formatPlayTime, trackDisplaySubtitle, trackDisplayTitle } from "./trackDisplay";
import { TranslationPreview } from "./TranslationPreview";
import { TransportButtons } from "./TransportButtons";
import { useCoverArt } from "./useCoverArt";
import { VolumeButton } from "./VolumeButton";
import { TARGET_LANGUAGES, useLyricTranslation } from "./useLyricTranslation";
import type { LyricsStatus } from "./useTrackLyrics";

export type PlayerTab = "lyric" | "info" | "list" | "history";

const TABS: [PlayerTab, string][] = [
  ["lyric", "歌词"],
  ["info", "详细信息"],
  ["list", "播放队列"],
  ["history", "播放历史"],
];

export interface PlayerDetailViewProps {
  isOpen: boolean;
  /** Bumped by every opening, so that an opening on the same tab shows it again. */
  openCount: number;
  onClose: () => void;
  currentTrack: TrackV2 | null;
  isPlaying: boolean;
  onTogglePlay: () => void;
  onPrev: () => void;
  onNext: () => void;
  currentTime: number;
  duration: number;
  onProgressChange: (seconds: number) => void;
  playMode: PlayMode;
  onTogglePlayMode: () => void;
  volume: number;
  isMuted: boolean;
  onVolumeChange: (volume: number) => void;
  playlist: readonly TrackV2[];
  currentIndex: number;
  onPlayFromList: (track: TrackV2) => void;
  initialTab: PlayerTab;
  lyricsStatus: LyricsStatus;
  lyrics: readonly LyricLine[];
  setLyricsDirectly: (lines: LyricLine[]) => void;
  onRemoveFromQueue: (id: string) => void;
  onClearQueue?: () => void;
  playHistory: readonly TrackV2[];
  isDesktop: boolean;
  onSearchLyrics: () => void;
  isLyricPreviewMode: boolean;
  previewLyrics: readonly PreviewLyric[];
  previewActiveIndex: number;
  onPreviewChangeIndex: (index: number) => void;
  onPreviewAdopt: () => void;
  onPreviewCancel: () => void;
  /** The content of the information tab (the track's information panel). */
  infoPanel?: ReactNode;
  /** Shown above the tabs with a track (the track's tag strip). */
  tagStrip?: ReactNode;
}

/** A 135° gradient coloured by the length of the track's name; the stops' saturation and lightness. */
function hueGradient(name: string, from: [number, number], to: [number, number]): string {
  const l = [...name].length;
  return `linear-gradient(135deg, hsl(${(l * 30) % 360}, ${from[0]}%, ${from[1]}%), hsl(${(l * 50) % 360}, ${to[0]}%, ${to[1]}%))`;
}

function run(op: () => Promise<unknown>, failure: string) {
  op().catch((e: unknown) => console.error(failure, e));
}

/** The view's own ground, under its cover or gradient: nothing of the window behind shows through. */
const VIEW_GROUND = "#0f0f1a";
/**
 * The unplayed part of the seek bar: opaque, so that the played part (the theme's fill) stands
 * out from it by the same measure over any cover, and dark enough for every theme's fill; a faint
 * outline keeps it apart from a dark background.
 */
const SEEK_TRACK = VIEW_GROUND;
export function PlayerDetailView(p: PlayerDetailViewProps) {
  const { config } = useTheme();
  const [tab, setTab] = useState<PlayerTab>(p.initialTab);
  const [mode, setMode] = useState<LyricDisplayMode>("original");
  const [maximized, setMaximized] = useState(false);
  const track = p.currentTrack;
  const cover = useCoverArt(p.isOpen ? (track?.absPath ?? null) : null);
  const hasTranslation = p.lyrics.some(isTranslationLine);
  const currentId = useRef<string | null>(null);
  currentId.current = track?.id ?? null;
  const translation = useLyricTranslation({
    currentTrack: track,
    lyrics: p.lyrics,
    setLyricsDirectly: p.setLyricsDirectly,
    setDisplayMode: setMode,
    currentId: () => currentId.current,
  });

  // Each opening shows the opener's tab.
  useOpening(p.isOpen, () => setTab(p.initialTab), `${p.openCount}:${p.initialTab}`);

  // A new track, or translation lines appearing or going, pick the display mode again.
  useEffect(() => {
    setMode(hasTranslation ? "bilingual" : "original");
  }, [track?.id, hasTranslation]);

  if (!p.isOpen) return null;

  const background = cover
    ? undefined
    : track
      ? hueGradient(track.name, [60, 20], [50, 10])
      : "linear-gradient(135deg, #1a1a2e, #0f0f1a)";
  const label = track ? hueGradient(track.name, [40, 35], [35, 25]) : "linear-gradient(135deg, #2a2a4e, #1f1f3a)";
  const canSeek = track !== null && p.duration > 0;
  const canStep = track !== null && p.playlist.length > 0;
  const times = `${formatPlayTime(p.currentTime)} / ${formatPlayTime(p.duration)}`;

  return (
    <div className="fixed inset-0 z-40 flex flex-col overflow-hidden text-white" role="dialog" aria-label="播放器">
      <div
        className="absolute inset-0 -z-10 overflow-hidden"
        style={{ backgroundColor: VIEW_GROUND, backgroundImage: background }}
      >
        {cover && (
          <img
            src={cover}
            alt=""
            className="h-full w-full object-cover"
            style={{ filter: "blur(60px) brightness(0.4)", transform: "scale(1.2)" }}
          />
        )}
      </div>
      <header className="flex h-10 shrink-0 items-center justify-between px-2" {...dragRegion}>
        <button type="button" title="收起播放器" className="rounded p-1.5 hover:bg-white/10" onClick={p.onClose}>
          <ChevronDown size={20} />
        </button>
        <div className="flex">
          <button
            type="button"
            title="最小化"
            className="rounded p-1.5 hover:bg-white/10"
            onClick={() => run(appWindow.minimize, "Failed to minimize window:")}
          >
            <Minus size={16} />
          </button>
          <button
            type="button"
            title={maximized ? "还原" : "最大化"}
            className="rounded p-1.5 hover:bg-white/10"
            onClick={() => {
              run(maximized ? appWindow.unmaximize : appWindow.maximize, "Failed to maximize/unmaximize window:");
              setMaximized((m) => !m);
            }}
          >
            {maximized ? <Minimize2 size={16} /> : <Maximize2 size={16} />}
          </button>
          <button
            type="button"
            title="关闭"
            className="rounded p-1.5 hover:bg-red-600"
            onClick={() => run(appWindow.close, "Failed to close window:")}
          >
            <X size={16} />
          </button>
        </div>
      </header>
      <div className="flex min-h-0 flex-1 gap-8 px-8">
        <div className="hidden w-2/5 items-center justify-center lg:flex">
          <div className="relative">
            <div
              className="flex h-72 w-72 animate-spin items-center justify-center rounded-full bg-neutral-900 shadow-2xl"
              style={{ animationDuration: "20s", animationPlayState: p.isPlaying ? "running" : "paused" }}
            >
              <div
                className="flex h-44 w-44 items-center justify-center overflow-hidden rounded-full"
                style={{ background: label }}
              >
                {cover ? <img src={cover} alt="" className="h-full w-full object-cover" /> : <Music size={48} />}
              </div>
            </div>
            <div
              className="absolute -top-6 -right-4 h-32 w-2 origin-top rounded bg-neutral-300 transition-transform duration-500"
              style={{ transform: `rotate(${p.isPlaying ? 45 : 12}deg)` }}
            />
          </div>
        </div>
        <div className="flex min-w-0 flex-1 flex-col">
          <h2 className="truncate text-2xl font-semibold" data-testid="player-view-title">
            {track ? trackDisplayTitle(track) : "未在播放"}
          </h2>
          {track && <p className="truncate text-sm text-white/70">{trackDisplaySubtitle(track)}</p>}
          {track && p.tagStrip}
          <nav className="mt-3 flex gap-4 border-b border-white/10 text-sm" role="tablist">
            {TABS.map(([key, text]) => (
              <button
                key={key}
                type="button"
                role="tab"
                aria-selected={tab === key}
                className={tab === key ? "border-b-2 border-white pb-2 font-semibold" : "pb-2 text-white/60"}
                onClick={() => setTab(key)}
              >
                {text}
              </button>
            ))}
          </nav>
          {tab === "lyric" && track && p.lyrics.length > 0 && (
            <div className="flex flex-wrap items-center gap-2 py-1 text-xs opacity-60 transition-opacity hover:opacity-100">
              {hasTranslation && (
                <>
                  <span>显示</span>
                  {(
                    [
                      ["original", "原文"],
                      ["translated", "译文"],
                      ["bilingual", "双语"],
                    ] as const
                  ).map(([m, text]) => (
                    <button
                      key={m}
                      type="button"
                      className={mode === m ? "rounded bg-white/20 px-2 py-0.5" : "rounded px-2 py-0.5"}
                      onClick={() => setMode(m)}
                    >
                      {text}
                    </button>
                  ))}
                </>
              )}
              <label className="flex items-center gap-1">
                目标语言
                <OptionSelect
                  aria-label="目标语言"
                  className="rounded bg-black/40 px-1 py-0.5"
                  options={TARGET_LANGUAGES.map((l) => [l, l] as const)}
                  value={translation.language}
                  onChange={translation.setLanguage}
                />
              </label>
              <button
                type="button"
                title="AI翻译歌词"
                className="flex items-center gap-1 rounded bg-white/15 px-2 py-0.5 disabled:opacity-50"
                disabled={translation.busy}
                onClick={() => void translation.translate()}
              >
                {translation.busy && <Loader2 size={12} className="animate-spin" />}译
              </button>
            </div>
          )}
          {tab === "lyric" && translation.error && (
            <div className="flex items-center justify-between rounded bg-red-600/80 px-2 py-1 text-xs" role="alert">
              <span>{translation.error}</span>
              <button type="button" onClick={translation.clearError}>
                ✕
              </button>
            </div>
          )}
          <div className="min-h-0 flex-1 py-2">
            <div className={tab === "lyric" ? "flex h-full flex-col" : "hidden"}>
              {p.isLyricPreviewMode && p.previewLyrics.length > 0 ? (
                <LyricPreviewPanel
                  originalLyric={
                    p.lyrics.length > 0
                      ? {
                          id: "original",
                          lines: [...p.lyrics],
                          rawText: "",
                          source: "本地歌词文件",
                          trackName: track?.title ?? "",
                          artistName: track?.artist ?? "",
                          albumName: track?.album ?? "",
                          duration: p.duration,
                          hasSynced: true,
                        }
                      : null
                  }
                  previewLyrics={p.previewLyrics}
                  currentTime={p.currentTime}
                  activeIndex={p.previewActiveIndex}
                  onChangeActiveIndex={p.onPreviewChangeIndex}
                  onAdopt={p.onPreviewAdopt}
                  onCancel={p.onPreviewCancel}
                  isPlaying={p.isPlaying}
                />
              ) : (
                <>
                  <div className="min-h-0 flex-1">
                    <LyricPane
                      lines={p.lyrics}
                      status={p.lyricsStatus}
                      mode={mode}
                      currentTime={p.currentTime}
                      isPlaying={p.isPlaying}
                      visible={tab === "lyric"}
                      pauseMs={3000}
                      onSeek={p.onProgressChange}
                      onPlay={p.onTogglePlay}
                    />
                  </div>
                  {p.isDesktop && track && p.lyricsStatus !== "loading" && (
                    <button
                      type="button"
                      className="mx-auto mt-2 flex items-center gap-1 rounded-full bg-white/10 px-3 py-1 text-xs hover:bg-white/20"
                      onClick={p.onSearchLyrics}
                    >
                      <Search size={12} />
                      搜索网络歌词
                    </button>
                  )}
                </>
              )}
            </div>
            {tab === "info" && <div className="h-full overflow-y-auto">{track ? p.infoPanel : null}</div>}
            {tab === "list" && (
              <QueueList
                playlist={p.playlist}
                currentIndex={p.currentIndex}
                isPlaying={p.isPlaying}
                onPlayFromList={p.onPlayFromList}
                onRemoveFromQueue={p.onRemoveFromQueue}
                onClearQueue={p.onClearQueue}
              />
            )}
            {tab === "history" && (
              <HistoryList
                history={p.playHistory}
                currentId={track?.id ?? null}
                isPlaying={p.isPlaying}
                onPlayFromList={p.onPlayFromList}
              />
            )}
          </div>
        </div>
      </div>
      <TranslationPreview t={translation} mode={mode} setMode={setMode} />
      <footer className="relative shrink-0 px-8 pb-6">
        <div className="flex items-center gap-3 text-xs">
          <span>{formatPlayTime(p.currentTime)}</span>
          <SeekSlider
            currentTime={p.currentTime}
            duration={p.duration}
            title={`播放进度: ${times}`}
            disabled={!canSeek}
            fill={config.playerProgressFill}
            track={SEEK_TRACK}
            className="h-1.5 flex-1 ring-1 ring-white/25"
            testId="seek-range"
            onSeek={p.onProgressChange}
          />
          <span>{formatPlayTime(p.duration)}</span>
        </div>
        <TransportButtons
          look="view"
          playMode={p.playMode}
          onTogglePlayMode={p.onTogglePlayMode}
          hasTrack={track !== null}
          canStep={canStep}
          isPlaying={p.isPlaying}
          onPrev={p.onPrev}
          onTogglePlay={p.onTogglePlay}
          onNext={p.onNext}
          trailing={<VolumeButton volume={p.volume} isMuted={p.isMuted} onVolumeChange={p.onVolumeChange} />}
        />
      </footer>
    </div>
  );
}
