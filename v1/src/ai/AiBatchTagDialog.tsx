// Review of the AI's tag suggestions: every row can be chosen or left out and its suggestions
// edited before "确认应用" hands the chosen rows to the caller. Long lists render only the rows
// on screen. The dialog stays open after applying; its caller decides when it closes.
import { useEffect, useMemo, useState } from "react";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { WindowedList } from "../foundation/WindowedList";
import { TagPickerDialog } from "../tags/TagPickerDialog";
import { AiPreviewPlayer } from "./AiPreviewPlayer";
import { AiReviewRow } from "./AiReviewRow";
import type { AiPreviewItem } from "./previewItem";
import {
  allChosen,
  chooseAll,
  chosenCount,
  chosenItems,
  flipChosen,
  removeSuggestion,
  reviewsItems,
  startReview,
  toggleSuggestion,
  type ReviewState,
} from "./reviewModel";

export interface AiBatchTagDialogProps {
  open: boolean;
  previewItems: readonly AiPreviewItem[];
  state: LibraryStateV2;
  onApply: (items: AiPreviewItem[]) => void;
  onClose: () => void;
  mediaBaseUrl?: string;
  onPauseMainPlayer?: () => void;
  showPlayButton?: boolean;
}

export const AI_ROW_HEIGHT = 64;

const NO_ITEMS: readonly AiPreviewItem[] = [];

export function AiBatchTagDialog({
  open,
  previewItems,
  state,
  onApply,
  onClose,
  mediaBaseUrl,
  onPauseMainPlayer,
  showPlayButton = true,
}: AiBatchTagDialogProps) {
  const { config } = useTheme();
  const [review, setReview] = useState<ReviewState>(() => startReview([]));
  const [previewTrack, setPreviewTrack] = useState<TrackV2 | null>(null);
  const [isPlaying, setIsPlaying] = useState(false);
  const [pickerFor, setPickerFor] = useState<string | null>(null);

  // The review follows the items it is given: a closed dialog holds none, so every opening starts
  // afresh, and items replaced while it is open (a newer run's answer) restart the review with
  // them before anything is drawn, so rows never meet the choices or suggestions of other items.
  // Edits survive renders that hand over the same items.
  const shown = open ? previewItems : NO_ITEMS;
  if (!reviewsItems(review, shown)) {
    setReview(startReview(shown));
    setPreviewTrack(null);
    setIsPlaying(false);
    setPickerFor(null);
  }

  useEffect(() => {
    if (open) onPauseMainPlayer?.();
  }, [open]);

  const pauseMain = () => onPauseMainPlayer?.();
  const onPlay = (track: TrackV2) => {
    pauseMain();
    if (previewTrack?.id === track.id) {
      setIsPlaying((v) => !v);
    } else {
      setPreviewTrack(track);
      setIsPlaying(true);
    }
  };

  const gridTemplate = showPlayButton
    ? "28px 32px minmax(0,1.2fr) 36px minmax(0,1fr) minmax(0,1.4fr)"
    : "28px 32px minmax(0,1.2fr) minmax(0,1fr) minmax(0,1.4fr)";
  const items = review.items;
  const total = items.length;
  const chosen = useMemo(() => chosenCount(review), [review]);
  const everyChosen = allChosen(review);
  const pickerIds = useMemo(
    () => new Set((pickerFor !== null ? review.working.get(pickerFor) : undefined)?.map((t) => t.tagId) ?? []),
    [pickerFor, review.working],
  );

  const apply = () => {
    onApply(chosenItems(review));
    setReview((r) => chooseAll(r, false));
  };

  const onPickTag = (tagId: string) => {
    if (pickerFor === null) return;
    const tag = state.tagGroups.flatMap((g) => g.tags).find((t) => t.id === tagId);
    if (!tag) return;
    setReview((r) => toggleSuggestion(r, pickerFor, { tagId: tag.id, tagName: tag.name }));
  };

  return (
    <>
      <Modal
        open={open}
        title="AI批量打标签"
        onClose={onClose}
        closeOnBackdropClick={false}
        closeOnEscape={pickerFor === null}
        className="max-w-[min(900px,95vw)]"
        footer={
          <div className="flex items-center justify-between gap-3">
            <span className="text-sm" style={{ color: config.textSecondary }} data-testid="ai-chosen-count">
              已选择 {chosen} / {total} 首
            </span>
            <span className="flex gap-2">
              <Button type="button" size="sm" onClick={onClose}>
                取消
              </Button>
              <Button type="button" size="sm" variant="primary" disabled={chosen === 0} onClick={apply}>
                确认应用
              </Button>
            </span>
          </div>
        }
      >
        <p className="mb-3 text-sm" style={{ color: config.textSecondary }}>
          {`🤖 AI已为 ${total} 首歌曲推荐标签，请核对后采纳（可编辑标签，可勾选歌曲应用标签）`}
        </p>
        {total === 0 ? (
          <p className="py-6 text-center text-sm" style={{ color: config.textMuted }}>
            没有可预览的歌曲
          </p>
        ) : (
          <div
            role="table"
            aria-label="AI推荐标签"
            className="rounded-xl border"
            style={{ borderColor: config.border }}
          >
            <div
              role="row"
              className="sticky top-0 z-10 grid items-center gap-2 border-b px-2 py-2 text-xs font-medium"
              style={{
                gridTemplateColumns: gridTemplate,
                backgroundColor: config.cardBg,
                borderColor: config.borderLight,
                color: config.textSecondary,
              }}
            >
              <span role="columnheader">
                <input
                  type="checkbox"
                  title="全选"
                  aria-label="全选"
                  checked={everyChosen}
                  onChange={() => setReview((r) => chooseAll(r, !everyChosen))}
                />
              </span>
              <span role="columnheader">#</span>
              <span role="columnheader">歌曲信息</span>
              {showPlayButton ? <span role="columnheader" /> : null}
              <span role="columnheader">已有标签</span>
              <span role="columnheader">AI推荐标签（可编辑）</span>
            </div>
            <WindowedList
              count={total}
              rowHeight={AI_ROW_HEIGHT}
              className="max-h-96"
              data-testid="ai-review-rows"
              renderRow={(i) => {
                const item = items[i];
                const id = item.track.id;
                return (
                  <AiReviewRow
                    item={item}
                    position={i + 1}
                    state={state}
                    working={review.working.get(id) ?? []}
                    chosen={review.chosen.has(id)}
                    showPlayButton={showPlayButton}
                    playing={isPlaying && previewTrack?.id === id}
                    gridTemplate={gridTemplate}
                    onFlip={() => setReview((r) => flipChosen(r, id))}
                    onPlay={() => onPlay(item.track)}
                    onRemove={(tagId) => setReview((r) => removeSuggestion(r, id, tagId))}
                    onAdd={() => setPickerFor(id)}
                  />
                );
              }}
            />
          </div>
        )}
        {showPlayButton && mediaBaseUrl && open ? (
          <div className="mt-3">
            <AiPreviewPlayer
              track={previewTrack}
              mediaBaseUrl={mediaBaseUrl}
              onPauseMainPlayer={pauseMain}
              isPlaying={isPlaying}
              onPlayStateChange={setIsPlaying}
            />
          </div>
        ) : null}
      </Modal>
      <TagPickerDialog
        open={open && pickerFor !== null}
        state={state}
        selectedTagIds={pickerIds}
        onToggleTag={onPickTag}
        onClose={() => setPickerFor(null)}
        title="选择标签"
      />
    </>
  );
}
