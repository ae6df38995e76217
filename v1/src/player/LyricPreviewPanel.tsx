// The lyric preview in the player's lyric tab: the local lyric and the picked online ones side by
// side as options, the chosen one played along, adopt and back.
import type { PreviewLyric } from "./lyricSearch";
import { LyricPane } from "./LyricPane";

export interface LyricPreviewPanelProps {
  originalLyric: PreviewLyric | null;
  previewLyrics: readonly PreviewLyric[];
  currentTime: number;
  /** -1 selects the local lyric. */
  activeIndex: number;
  onChangeActiveIndex: (index: number) => void;
  onAdopt: () => void;
  onCancel: () => void;
  isPlaying: boolean;
}

function Option({
  on,
  synced,
  onClick,
  children,
}: {
  on: boolean;
  synced: boolean;
  onClick: () => void;
  children: string;
}) {
  return (
    <button
      type="button"
      className={
        on ? "rounded bg-white/25 px-2 py-1 text-xs" : "rounded px-2 py-1 text-xs text-white/70 hover:bg-white/10"
      }
      onClick={onClick}
    >
      {children}
      {synced && <span className="ml-1 rounded bg-green-500/40 px-1">同步</span>}
    </button>
  );
}

export function LyricPreviewPanel(p: LyricPreviewPanelProps) {
  const shown = p.activeIndex === -1 ? p.originalLyric : (p.previewLyrics[p.activeIndex] ?? null);
  const options = p.previewLyrics.length + (p.originalLyric ? 1 : 0);
  return (
    <div className="flex h-full flex-col" data-testid="lyric-preview">
      <div className="flex flex-wrap items-center gap-1">
        {p.originalLyric && (
          <Option
            on={p.activeIndex === -1}
            synced={p.originalLyric.hasSynced}
            onClick={() => p.onChangeActiveIndex(-1)}
          >
            原歌词
          </Option>
        )}
        {p.previewLyrics.map((l, i) => (
          <Option key={l.id + i} on={p.activeIndex === i} synced={l.hasSynced} onClick={() => p.onChangeActiveIndex(i)}>
            {`结果${i + 1}`}
          </Option>
        ))}
        <span className="flex-1" />
        <button type="button" className="rounded px-3 py-1 text-xs hover:bg-white/10" onClick={p.onCancel}>
          返回
        </button>
        <button type="button" className="rounded bg-white px-3 py-1 text-xs text-black" onClick={p.onAdopt}>
          采纳
        </button>
      </div>
      {shown && (
        <div className="mt-2 truncate text-xs text-white/60">
          {shown.source}
          {p.activeIndex !== -1 && ` (${shown.artistName} - ${shown.trackName})`}
        </div>
      )}
      <div className="min-h-0 flex-1">
        {!shown ? (
          <div className="flex h-full items-center justify-center text-white/60">没有可预览的歌词</div>
        ) : shown.lines.length === 0 ? (
          <div className="flex h-full items-center justify-center text-white/60">暂无歌词内容</div>
        ) : (
          <LyricPane
            lines={shown.lines}
            status="ready"
            mode="bilingual"
            currentTime={p.currentTime}
            isPlaying={p.isPlaying}
            visible
            pauseMs={2000}
            instantWhenPaused
          />
        )}
      </div>
      <div className="flex justify-between pt-2 text-xs text-white/50">
        <span>歌词预览模式 - 正在播放单曲循环</span>
        <span>
          {p.activeIndex === -1 ? "原歌词" : `搜索结果 ${p.activeIndex + 1}`} / {options} 个选项
        </span>
      </div>
    </div>
  );
}
