// The library as the page holds it: the track list and the tag-state document, the library load
// of each new root (stale answers dropped), the document's saving, and the merges of edit results.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { loadLibraryCache, readTagState } from "../foundation/commands";
import type { TrackV2 } from "../foundation/records";
import { defaultTagState, normalizeTagState, setTrackTags, type TagStateDocument } from "../tags/tagModel";
import { useTagStatePersistence } from "../tags/tagStatePersistence";
import { mergeBatchUpdated, mergeMovedTrack, touchTracks, tracksFromCache } from "../editing/trackMerges";
import { isCurrentLoad, type TagStateGate, type TagStateGateEvent } from "./tagStateGate";

export interface LibraryDataDeps {
  gate: TagStateGate;
  currentGate: () => TagStateGate;
  dispatchGate: (event: TagStateGateEvent) => void;
  showToast: (text: string, delayMs?: number) => void;
  /** The list was replaced by a non-empty one (the folder choice goes back to everything). */
  onListReplaced: () => void;
}

export interface LibraryData {
  allTracks: TrackV2[];
  setAllTracks: Dispatch<SetStateAction<TrackV2[]>>;
  tagState: TagStateDocument;
  setTagState: Dispatch<SetStateAction<TagStateDocument>>;
  /** The current root's library load has not answered yet. */
  loading: boolean;
  /** Replaces the list; a non-empty list also resets the folder choice. */
  replaceTracks: (tracks: TrackV2[]) => void;
  onQuickTag: (trackId: string, tagIds: string[]) => void;
  onTracksTouched: (trackIds: readonly string[]) => void;
  onReplaceTrack: (trackId: string, moved: TrackV2) => void;
  onUpdateTracks: (updated: TrackV2[]) => void;
}

export function useLibraryData({
  gate,
  currentGate,
  dispatchGate,
  showToast,
  onListReplaced,
}: LibraryDataDeps): LibraryData {
  const [tagState, setTagState] = useState<TagStateDocument>(() => defaultTagState());
  const [allTracks, setAllTracks] = useState<TrackV2[]>([]);
  const tracksRef = useRef(allTracks);
  tracksRef.current = allTracks;
  const replaced = useRef(onListReplaced);
  replaced.current = onListReplaced;
  const alive = useRef(true);
  // The root and sequence number of the last library load that answered (success or failure).
  const [settled, setSettled] = useState<{ root: string; seq: number } | null>(null);
  const loading = gate.root !== "" && (settled?.root !== gate.root || settled.seq !== gate.loadSeq);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const replaceTracks = useCallback((tracks: TrackV2[]) => {
    setAllTracks(tracks);
    if (tracks.length > 0) replaced.current();
  }, []);

  // The library load: once per new non-empty root; answers for an earlier root are dropped.
  useEffect(() => {
    const root = gate.root;
    const seq = gate.loadSeq;
    if (!root) return;
    let dropped = false;
    Promise.all([readTagState(root), loadLibraryCache(root)]).then(
      ([doc, cache]) => {
        if (dropped || !alive.current || !isCurrentLoad(currentGate(), root, seq)) return;
        if (doc) setTagState(normalizeTagState(doc));
        if (cache && Array.isArray(cache.tracks) && cache.tracks.length > 0) {
          replaceTracks(tracksFromCache(cache.tracks));
        }
        dispatchGate({ type: "loadSucceeded", root, seq });
        setSettled({ root, seq });
      },
      (e: unknown) => {
        if (dropped || !alive.current || !isCurrentLoad(currentGate(), root, seq)) return;
        console.error("加载失败:", e);
        showToast("加载失败: " + (e instanceof Error ? e.message : "unknown error"), 3000);
        dispatchGate({ type: "loadFailed", root, seq });
        setSettled({ root, seq });
      },
    );
    return () => {
      dropped = true;
    };
  }, [gate.root, gate.loadSeq, currentGate, dispatchGate, replaceTracks, showToast]);

  useTagStatePersistence(gate.root, gate.hydrated, tagState);

  const merges = useMemo(
    () => ({
      onQuickTag: (trackId: string, tagIds: string[]) => {
        const track = tracksRef.current.find((t) => t.id === trackId);
        if (!track) return;
        setTagState((s) => setTrackTags(s, track, tagIds));
        setAllTracks((list) => touchTracks(list, [trackId], Date.now()));
      },
      onTracksTouched: (ids: readonly string[]) => setAllTracks((list) => touchTracks(list, ids, Date.now())),
      onReplaceTrack: (trackId: string, moved: TrackV2) =>
        setAllTracks((list) => mergeMovedTrack(list, trackId, moved)),
      onUpdateTracks: (updated: TrackV2[]) => setAllTracks((list) => mergeBatchUpdated(list, updated)),
    }),
    [],
  );

  return { allTracks, setAllTracks, tagState, setTagState, loading, replaceTracks, ...merges };
}
