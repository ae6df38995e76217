// The shell's AI batch run: runs it over the selection, keeps the last run's items for the review
// dialog, and applies what the user accepts. Each press starts a new run that supersedes the ones
// still waiting: only the latest run's toasts show and only its answer reaches the review, whatever
// order the answers arrive in.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { callAiTagging, searchDiscogs } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import type { TagStateDocument } from "../tags/tagModel";
import { applyAiRecommendations, runAiBatchTagging, suggestedTrackIds } from "./aiBatchRun";
import type { AiPreviewItem } from "./previewItem";

export interface AiBatchRunOptions {
  allTracks: readonly TrackV2[];
  tagState: TagStateDocument;
  setTagState: Dispatch<SetStateAction<TagStateDocument>>;
  selectedIds: ReadonlySet<string>;
  aiIncludeLyrics: boolean;
  mediaBaseUrl: string;
  showToast: (text: string, delayMs?: number) => void;
  onTracksTouched: (trackIds: readonly string[]) => void;
  onClearSelection: () => void;
}

export function useAiBatchRun(o: AiBatchRunOptions) {
  const [previewItems, setPreviewItems] = useState<AiPreviewItem[]>([]);
  const [reviewOpen, setReviewOpen] = useState(false);
  const latest = useRef(o);
  latest.current = o;
  const lastRun = useRef(0);

  const onOpenAIBatchTagger = useCallback(() => {
    const now = latest.current;
    const run = ++lastRun.current;
    const isLatest = () => run === lastRun.current;
    const showToast = (text: string, delayMs?: number) => {
      if (isLatest()) latest.current.showToast(text, delayMs);
    };
    void runAiBatchTagging(
      {
        allTracks: now.allTracks,
        state: now.tagState,
        selectedIds: now.selectedIds,
        includeLyrics: now.aiIncludeLyrics,
        mediaBaseUrl: now.mediaBaseUrl,
      },
      { callAiTagging, searchDiscogs, showToast },
    ).then((items) => {
      if (items === null || !isLatest()) return;
      setPreviewItems(items);
      setReviewOpen(true);
    });
  }, []);

  const applyItems = useCallback((items: AiPreviewItem[]) => {
    const now = latest.current;
    now.setTagState((doc) => applyAiRecommendations(doc, items));
    const touched = suggestedTrackIds(items);
    if (touched.length > 0) now.onTracksTouched(touched);
    now.onClearSelection();
    now.showToast(`已为 ${items.length} 首歌曲添加标签`, 2000);
  }, []);

  return {
    previewItems,
    reviewOpen,
    closeReview: useCallback(() => setReviewOpen(false), []),
    onOpenAIBatchTagger,
    applyAiRecommendations: applyItems,
  };
}
