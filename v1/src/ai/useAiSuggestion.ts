// The tag strip's AI suggestion: busy while it asks, the error text it shows, and the reviewed
// tags merged into the track it was asked for, even when the player has moved on meanwhile.
import { useRef, useState } from "react";
import { callAiTaggingSingle, searchDiscogs } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { resolveTargetKey, tagsInGroupOrder, type TagStateDocument } from "../tags/tagModel";
import { mergeSuggestion, suggestTagsForTrack } from "./aiSuggestion";
import type { AiPreviewItem } from "./previewItem";

type Setter = (update: TagStateDocument | ((prev: TagStateDocument) => TagStateDocument)) => void;

export function useAiSuggestion(tagState: TagStateDocument, setTagState: Setter | undefined) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [item, setItem] = useState<AiPreviewItem | null>(null);
  const key = useRef<string | undefined>(undefined);
  const docRef = useRef(tagState);
  docRef.current = tagState;

  const start = async (track: TrackV2) => {
    setError("");
    setItem(null);
    setBusy(true);
    try {
      const doc = docRef.current;
      const shown = tagsInGroupOrder(doc, track).map((t) => t.tag.name);
      const found = await suggestTagsForTrack(track, shown, doc, { callAiTaggingSingle, searchDiscogs });
      if (found) {
        key.current = resolveTargetKey(track);
        setItem(found);
      }
    } catch (e) {
      console.error("AI推荐标签失败:", e);
      setError(e instanceof Error ? e.message : "AI推荐失败");
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    setItem(null);
    key.current = undefined;
  };

  const apply = (reviewed: AiPreviewItem[]) => {
    const target = key.current;
    const ids = reviewed.flatMap((r) => r.recommendedTags.map((t) => t.tagId));
    setTagState?.((doc) => mergeSuggestion(doc, target, ids));
    close();
  };

  return { busy, error, clearError: () => setError(""), item, start, apply, close };
}
