// The track's tags under its title in the player view, with a pop-over that chooses them.
import { useRef, useState } from "react";
import { Loader2, Plus, Settings, Sparkles, X } from "lucide-react";
import type { TrackV2 } from "../foundation/records";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { tagChipColor, tagsInGroupOrder, type TagStateDocument } from "../tags/tagModel";
import { AiBatchTagDialog } from "../ai/AiBatchTagDialog";
import { hasAiEnabledGroup } from "../ai/aiInputs";
import { useAiSuggestion } from "../ai/useAiSuggestion";
import { TagChooserBody } from "./TagChooserBody";
import { useTrackTagChooser, type TagStateSetter } from "./useTrackTagChooser";

export interface TrackTagStripProps {
  track: TrackV2;
  tagState: TagStateDocument;
  /** Without it the strip only shows the tags. */
  setTagState?: TagStateSetter;
  /** Opens the tag manager (the pop-over's gear). */
  onOpenTagManager?: () => void;
  /** Pauses the main player when the AI suggestion's review opens. */
  onPauseMainPlayer?: () => void;
}

export function TrackTagStrip({
  track,
  tagState,
  setTagState,
  onOpenTagManager,
  onPauseMainPlayer,
}: TrackTagStripProps) {
  const { config } = useTheme();
  const strip = useRef<HTMLDivElement>(null);
  const [anchor, setAnchor] = useState<{ left: number; top: number } | null>(null);
  const chooser = useTrackTagChooser(tagState, setTagState);
  const ai = useAiSuggestion(tagState, setTagState);
  const shown = tagsInGroupOrder(tagState, track);

  const open = () => {
    const r = strip.current?.getBoundingClientRect();
    setAnchor({ left: r?.left ?? 0, top: (r?.bottom ?? 0) + 8 });
    chooser.open(track);
  };

  return (
    <div ref={strip} className="flex flex-wrap items-center gap-1.5" data-testid="track-tag-strip">
      {shown.length === 0 ? (
        <span className="text-xs" style={{ color: config.textMuted }}>
          未添加标签
        </span>
      ) : (
        shown.map((t) => (
          <TagChip key={t.tag.id} color={tagChipColor(t)} active tabIndex={-1}>
            {t.tag.name}
          </TagChip>
        ))
      )}
      {setTagState ? (
        <button
          type="button"
          title="添加标签"
          className="inline-flex h-6 w-6 items-center justify-center rounded-full border"
          style={{ borderColor: config.border, color: config.textSecondary }}
          onClick={open}
        >
          <Plus size={12} aria-hidden="true" />
        </button>
      ) : null}
      {setTagState && hasAiEnabledGroup(tagState) ? (
        <button
          type="button"
          title="AI推荐标签"
          disabled={ai.busy}
          className="inline-flex h-6 w-6 items-center justify-center rounded-full border disabled:opacity-60"
          style={{ borderColor: config.border, color: config.textSecondary }}
          onClick={() => void ai.start(track)}
        >
          {ai.busy ? (
            <Loader2 size={12} className="animate-spin" aria-hidden="true" />
          ) : (
            <Sparkles size={12} aria-hidden="true" />
          )}
        </button>
      ) : null}
      {ai.error ? (
        <div
          role="alert"
          className="flex w-full items-center justify-between gap-2 rounded-lg bg-rose-600/10 px-2 py-1 text-xs text-rose-600"
        >
          <span>{ai.error}</span>
          <button type="button" title="关闭" onClick={ai.clearError}>
            ✕
          </button>
        </div>
      ) : null}
      <AiBatchTagDialog
        open={ai.item !== null}
        previewItems={ai.item ? [ai.item] : []}
        state={tagState}
        onApply={ai.apply}
        onClose={ai.close}
        onPauseMainPlayer={onPauseMainPlayer}
        showPlayButton={false}
      />
      {chooser.isOpen && anchor ? (
        <div className="fixed inset-0 z-[120]" data-testid="tag-popover-layer" onClick={chooser.close}>
          <div
            role="dialog"
            aria-label="设置标签"
            className="fixed w-[420px] max-w-[90vw] rounded-2xl border p-3 shadow-xl"
            style={{ left: anchor.left, top: anchor.top, backgroundColor: config.cardBg, borderColor: config.border }}
            onClick={(e) => e.stopPropagation()}
          >
            <div className="mb-2 flex items-center justify-between">
              <span className="text-sm font-semibold" style={{ color: config.text }}>
                设置标签
              </span>
              <span className="flex items-center gap-1">
                {onOpenTagManager ? (
                  <button
                    type="button"
                    title="配置标签"
                    className="rounded p-1"
                    style={{ color: config.textMuted }}
                    onClick={onOpenTagManager}
                  >
                    <Settings size={14} aria-hidden="true" />
                  </button>
                ) : null}
                <button
                  type="button"
                  title="关闭"
                  className="rounded p-1"
                  style={{ color: config.textMuted }}
                  onClick={chooser.close}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              </span>
            </div>
            <TagChooserBody
              state={tagState}
              selected={chooser.selected}
              search={chooser.search}
              onSearch={chooser.setSearch}
              onToggle={chooser.toggle}
            />
          </div>
        </div>
      ) : null}
    </div>
  );
}
