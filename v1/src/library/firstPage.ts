// The first page of a whole list in its sort order, found without sorting the list: one pass
// keeps the best `size` positions in order, so a large library's first rows can show while its
// full order and counts are still being prepared. The order is the list's sort order exactly
// (sortOrder.ts): the key (texts under the collator, numbers numerically), then relPath under
// the collator, then position; "desc" negates the whole comparison. Page thread only.
import type { TrackV2 } from "../foundation/records";
import type { SortBy, SortOrder } from "./listTypes";
import { sortKeyOf } from "./sortOrder";

/** Tracks looked at between two steps. */
const STEP = 1024;

/** Keys whose first page can be found this way: not the play statistics, which change with each play. */
export function hasFirstPage(sortBy: SortBy): boolean {
  return sortBy !== "playCount" && sortBy !== "lastPlayed";
}

/**
 * The first `size` tracks of `tracks` sorted by `sortBy` in `sortOrder`, as steps that yield
 * every thousand tracks of each of its two passes; null when a key is neither a text nor a finite
 * number (the full sort decides those).
 */
export function* firstPageSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  size: number,
  collator: Intl.Collator,
): Generator<void, TrackV2[] | null, void> {
  if (!hasFirstPage(sortBy) || size <= 0) return [];
  const keys = new Array<string | number>(tracks.length);
  let texts = 0;
  for (let i = 0; i < tracks.length; i++) {
    const k = sortKeyOf(tracks[i], sortBy, {});
    if (typeof k === "string") texts++;
    else if (typeof k !== "number" || !Number.isFinite(k)) return null;
    keys[i] = k;
    if (i % STEP === STEP - 1) yield;
  }
  // Mixed keys are compared as texts, as the full sort does.
  const asText = texts > 0 && texts < tracks.length;
  const key = (i: number) => (asText ? String(keys[i]) : keys[i]);
  const sign = sortOrder === "desc" ? -1 : 1;
  const compare = (a: number, b: number): number => {
    const ka = key(a);
    const kb = key(b);
    const byKey =
      typeof ka === "number" && typeof kb === "number" ? ka - kb : collator.compare(ka as string, kb as string);
    return sign * (byKey || collator.compare(tracks[a].relPath, tracks[b].relPath) || a - b);
  };
  // The best positions so far, in order; a position enters only when it beats the last one.
  const best: number[] = [];
  for (let i = 0; i < tracks.length; i++) {
    if (best.length < size || compare(i, best[best.length - 1]) < 0) {
      let lo = 0;
      let hi = best.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (compare(i, best[mid]) < 0) hi = mid;
        else lo = mid + 1;
      }
      best.splice(lo, 0, i);
      if (best.length > size) best.pop();
    }
    if (i % STEP === STEP - 1) yield;
  }
  return best.map((i) => tracks[i]);
}
