// Pure list and id operations of the shell: how records enter the list and how edit results
// are merged into it.
import type { RenameResult, TrackV2 } from "../foundation/records";

/**
 * A record entering the list keeps its `systemModifiedAt`, else takes its `lastModified`, else
 * (scan results only) `now` when given.
 */
export function withSystemModifiedAt(track: TrackV2, now?: number): TrackV2 {
  if (typeof track.systemModifiedAt === "number") return track;
  if (typeof track.lastModified === "number") return { ...track, systemModifiedAt: track.lastModified };
  if (now !== undefined) return { ...track, systemModifiedAt: now };
  return track;
}

/**
 * Records of a library cache as they enter the list. The records are the cache reply's own, which
 * nothing else holds, so each is stamped where it stands: copying every record of a large library
 * would cost one long task and as many objects again for the collector. A record that cannot take
 * the field (frozen) is copied as withSystemModifiedAt does.
 */
export function tracksFromCache(tracks: readonly TrackV2[]): TrackV2[] {
  const out = new Array<TrackV2>(tracks.length);
  for (let i = 0; i < tracks.length; i++) {
    const t = tracks[i];
    if (typeof t.systemModifiedAt !== "number" && typeof t.lastModified === "number" && Object.isExtensible(t)) {
      t.systemModifiedAt = t.lastModified;
      out[i] = t;
    } else {
      out[i] = withSystemModifiedAt(t);
    }
  }
  return out;
}

/** Records of a scan result as they enter the list. */
export function tracksFromScan(tracks: readonly TrackV2[], now: number): TrackV2[] {
  return tracks.map((t) => withSystemModifiedAt(t, now));
}

/** Sets `systemModifiedAt` := now on the records with the given ids; the list is kept otherwise. */
export function touchTracks(list: readonly TrackV2[], ids: readonly string[], now: number): TrackV2[] {
  if (ids.length === 0) return list as TrackV2[];
  const wanted = new Set(ids);
  return list.map((t) => (wanted.has(t.id) ? { ...t, systemModifiedAt: now } : t));
}

/**
 * After a single-track save: the records with the edited id or the saved record's id leave the
 * list and the saved record is appended, stamped `now`.
 */
export function applySavedTrack(list: readonly TrackV2[], trackId: string, saved: TrackV2, now: number): TrackV2[] {
  const kept = list.filter((t) => t.id !== trackId && t.id !== saved.id);
  kept.push({ ...saved, systemModifiedAt: now });
  return kept;
}

/** Fields a moved record keeps from the old one (the move does not re-read the audio). */
const KEPT_ON_MOVE = ["fingerprint", "duration", "format", "bitrate"] as const;
/** Fields a batch-edited record keeps from the list record. */
const KEPT_ON_BATCH_EDIT = [...KEPT_ON_MOVE, "acoustId"] as const;

function overwriteExcept(old: TrackV2, next: TrackV2, kept: readonly string[]): TrackV2 {
  const merged: Record<string, unknown> = { ...old, ...next };
  const oldFields = old as unknown as Record<string, unknown>;
  for (const key of kept) {
    if (key in oldFields) merged[key] = oldFields[key];
    else delete merged[key];
  }
  return merged as unknown as TrackV2;
}

/**
 * After a move: the record with `trackId` leaves the list and the old record overwritten by the
 * moved one (audio facts kept from the old) is appended; without an old record the moved one as is.
 */
export function mergeMovedTrack(list: readonly TrackV2[], trackId: string, moved: TrackV2): TrackV2[] {
  const old = list.find((t) => t.id === trackId);
  const kept = list.filter((t) => t.id !== trackId);
  kept.push(old ? overwriteExcept(old, moved, KEPT_ON_MOVE) : moved);
  return kept;
}

/**
 * After a batch metadata edit: each returned record is merged into the list record with the same
 * id; returned records without a match are ignored; the order stays.
 */
export function mergeBatchUpdated(list: readonly TrackV2[], updated: readonly TrackV2[]): TrackV2[] {
  if (updated.length === 0) return list as TrackV2[];
  const byId = new Map(updated.map((t) => [t.id, t]));
  return list.map((t) => {
    const next = byId.get(t.id);
    return next ? overwriteExcept(t, next, KEPT_ON_BATCH_EDIT) : t;
  });
}

/**
 * After a batch rename: for each successful result with a record, the list records with the
 * result's `absPath` leave and the result's record is appended; failed results change nothing.
 */
export function mergeRenameResults(
  list: readonly TrackV2[],
  results: readonly Pick<RenameResult, "absPath" | "success" | "track">[],
): TrackV2[] {
  const renamed = results.filter((r) => r.success && r.track);
  if (renamed.length === 0) return list as TrackV2[];
  // One pass over the list: a batch of thousands over a large library stays linear.
  const gone = new Set(renamed.map((r) => r.absPath));
  return [...list.filter((t) => !gone.has(t.absPath)), ...renamed.map((r) => r.track as TrackV2)];
}
