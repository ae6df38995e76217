// One row of the AI review table: choice box, position, song, play button, current tags and the
// editable suggestions.
import type { CSSProperties } from "react";
import { Pause, Play, Plus, X } from "lucide-react";
import type { LibraryStateV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { getTrackTags, tagChipColor } from "../tags/tagModel";
import type { AiPreviewItem, RecommendedTag } from "./previewItem";
import { shownSuggestions, suggestionChipStyle } from "./reviewModel";

export interface AiReviewRowProps {
  item: AiPreviewItem;
  position: number;
  state: LibraryStateV2;
  working: readonly RecommendedTag[];
  chosen: boolean;
  showPlayButton: boolean;
  playing: boolean;
  gridTemplate: string;
  onFlip: () => void;
  onPlay: () => void;
  onRemove: (tagId: string) => void;
  onAdd: () => void;
}

const chipClass = "inline-flex shrink-0 items-center gap-0.5 rounded-full px-2 py-0.5 text-xs font-medium";

export function AiReviewRow(p: AiReviewRowProps) {
  const { theme, config } = useTheme();
  const { track } = p.item;
  const current = getTrackTags(p.state, track);
  const suggestions = shownSuggestions(p.state, p.working);
  const rowStyle: CSSProperties = {
    gridTemplateColumns: p.gridTemplate,
    backgroundColor: p.chosen ? config.trackSelectedBg : undefined,
    borderColor: config.borderLight,
  };
  return (
    <div
      role="row"
      data-ai-row={track.id}
      aria-selected={p.chosen}
      className="grid h-full items-center gap-2 border-b px-2 text-sm"
      style={rowStyle}
    >
      <span role="cell">
        <input type="checkbox" aria-label="选择" checked={p.chosen} onChange={p.onFlip} />
      </span>
      <span role="cell" className="text-xs" style={{ color: config.textMuted }}>
        {p.position}
      </span>
      <span role="cell" className="min-w-0">
        <div className="truncate font-medium" style={{ color: config.text }}>
          {track.title || track.name}
        </div>
        <div className="truncate text-xs" style={{ color: config.textMuted }}>
          {track.artist || "-"}
        </div>
      </span>
      {p.showPlayButton ? (
        <span role="cell">
          <button
            type="button"
            title={p.playing ? "暂停" : "播放"}
            className="inline-flex h-7 w-7 items-center justify-center rounded-full"
            style={{ color: config.textSecondary, backgroundColor: config.hoverBg }}
            onClick={p.onPlay}
          >
            {p.playing ? <Pause size={12} aria-hidden="true" /> : <Play size={12} aria-hidden="true" />}
          </button>
        </span>
      ) : null}
      <span role="cell" className="flex min-w-0 flex-wrap gap-1 overflow-y-auto" data-testid="ai-existing-tags">
        {current.length === 0 ? (
          <span className="text-xs" style={{ color: config.textMuted }}>
            无
          </span>
        ) : (
          current.map((t) => (
            <span key={t.tag.id} className={chipClass} style={suggestionChipStyle(tagChipColor(t), theme)}>
              {t.tag.name}
            </span>
          ))
        )}
      </span>
      <span
        role="cell"
        className="flex min-w-0 flex-wrap items-center gap-1 overflow-y-auto"
        data-testid="ai-suggested-tags"
      >
        {suggestions.length === 0 ? (
          <span className="text-xs" style={{ color: config.textMuted }}>
            无推荐
          </span>
        ) : (
          suggestions.map(({ tag, color }) => (
            <span key={tag.tagId} className={chipClass} style={suggestionChipStyle(color, theme)}>
              {tag.tagName}
              <button type="button" title="删除" className="rounded-full" onClick={() => p.onRemove(tag.tagId)}>
                <X size={10} aria-hidden="true" />
              </button>
            </span>
          ))
        )}
        <button
          type="button"
          className="inline-flex shrink-0 items-center gap-0.5 rounded-full border px-2 py-0.5 text-xs"
          style={{ borderColor: config.border, color: config.textSecondary }}
          onClick={p.onAdd}
        >
          <Plus size={10} aria-hidden="true" />
          添加
        </button>
      </span>
    </div>
  );
}
