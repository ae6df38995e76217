// The batch tag dialog's working state: how many selected tracks carry each tag, the pending
// change per tag (in the order tags were first changed), and applying those changes.
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { AssignmentDraft, getTrackTagIds } from "./tagModel";

export type PendingChange = "add" | "remove";

export interface BatchTagState {
  /** The number of selected tracks; a tag whose count equals it is on every one. */
  selected: number;
  counts: ReadonlyMap<string, number>;
  /** Tag id -> change; a Map keeps the order of first insertion. */
  pending: ReadonlyMap<string, PendingChange>;
}

type Keyed = Pick<TrackV2, "id" | "acoustId">;

/** The counts of the selected tracks' current lists, nothing pending. */
export function startBatch(doc: LibraryStateV2, tracks: readonly Keyed[]): BatchTagState {
  const counts = new Map<string, number>();
  for (const track of tracks) {
    for (const id of getTrackTagIds(doc, track)) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return { selected: tracks.length, counts, pending: new Map() };
}

/** "all" when every selected track has the tag, "some" when some have it, else "none". */
export function coverage(state: BatchTagState, tagId: string): "all" | "some" | "none" {
  const n = state.counts.get(tagId) ?? 0;
  if (n > 0 && n >= state.selected) return "all";
  return n > 0 ? "some" : "none";
}

/** The number of tags that at least one selected track carries. */
export function carriedTagCount(state: BatchTagState): number {
  let n = 0;
  for (const c of state.counts.values()) if (c > 0) n++;
  return n;
}

/** A chip click: on every track -> remove from all; otherwise -> add to all. */
export function clickTag(state: BatchTagState, tagId: string): BatchTagState {
  const all = coverage(state, tagId) === "all";
  const counts = new Map(state.counts).set(tagId, all ? 0 : state.selected);
  const pending = new Map(state.pending).set(tagId, all ? "remove" : "add");
  return { ...state, counts, pending };
}

/** "清空全部标签": every tag counted so far goes to zero, pending removal. */
export function clearAll(state: BatchTagState): BatchTagState {
  const counts = new Map<string, number>();
  const pending = new Map(state.pending);
  for (const id of state.counts.keys()) {
    counts.set(id, 0);
    pending.set(id, "remove");
  }
  return { ...state, counts, pending };
}

/**
 * Applies the pending changes: each track keeps its list without the removed tags, followed by
 * the added tags it lacks, in the order they were first changed.
 */
export function applyBatch<T extends LibraryStateV2>(doc: T, tracks: readonly Keyed[], state: BatchTagState): T {
  if (state.pending.size === 0) return doc;
  const removed = new Set<string>();
  const added: string[] = [];
  for (const [id, change] of state.pending) change === "remove" ? removed.add(id) : added.push(id);
  const draft = new AssignmentDraft(doc);
  for (const track of tracks) {
    const kept = draft.get(track).filter((id) => !removed.has(id));
    const have = new Set(kept);
    draft.set(track, [...kept, ...added.filter((id) => !have.has(id))]);
  }
  return draft.finish();
}
