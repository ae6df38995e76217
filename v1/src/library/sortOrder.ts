// The list's sort order as positions: numbers numerically, texts by their collator ranks, ties by
// relPath under the collator, then by position. The ascending order of a list object by a key
// that does not depend on the play statistics is kept, so a new direction or the next look reuses
// it, and it can be built as steps that the page spreads over several tasks (usePreparedList);
// both ways give the same order. Pure functions of their inputs; page thread only.
import type { TrackV2 } from "../foundation/records";
import { finishSteps } from "../foundation/slices";
import type { SortBy, SortOrder } from "./listTypes";
import { positionRankSteps, sortSteps } from "./sortRanks";

export type CountMap = Readonly<Record<string, number>>;

export interface SortStats {
  playCountMap?: CountMap;
  lastPlayedMap?: CountMap;
}

/** Positions handled between two steps of the whole-list passes. */
const PASS_STEP = 4096;

export function sortKeyOf(track: TrackV2, sortBy: SortBy, stats: SortStats): string | number {
  switch (sortBy) {
    case "name":
      return track.title || track.name;
    case "artist":
      return track.artist ?? "";
    case "album":
      return track.album ?? "";
    case "size":
      return track.size;
    case "lastModified":
      return track.systemModifiedAt ?? track.lastModified;
    case "lastPlayed":
      return stats.lastPlayedMap?.[track.id] ?? 0;
    case "playCount":
      return stats.playCountMap?.[track.id] ?? 0;
  }
}

/** Whether the order by `sortBy` depends on the play statistics. */
function byStats(sortBy: SortBy): boolean {
  return sortBy === "playCount" || sortBy === "lastPlayed";
}

// The sort texts of a list by a text key, per list object and key: the same whatever the order
// or the play statistics, so a new direction reuses them.
const sortTextCache = new WeakMap<readonly TrackV2[], Map<SortBy, string[] | null>>();

/** sortKeyTexts as steps, yielding every few thousand tracks. */
export function* sortKeyTextSteps(tracks: readonly TrackV2[], sortBy: SortBy): Generator<void, string[] | null, void> {
  let perList = sortTextCache.get(tracks);
  if (!perList) {
    perList = new Map();
    sortTextCache.set(tracks, perList);
  }
  let texts = perList.get(sortBy);
  if (texts === undefined) {
    const keys = new Array<string | number>(tracks.length);
    // Texts as they are when every key is one; otherwise each key written as text.
    let numbers = 0;
    let strings = 0;
    for (let i = 0; i < tracks.length; i++) {
      const k = sortKeyOf(tracks[i], sortBy, {});
      keys[i] = k;
      if (typeof k === "number") numbers++;
      else if (typeof k === "string") strings++;
      if (i % PASS_STEP === PASS_STEP - 1) yield;
    }
    texts =
      numbers === tracks.length ? null : strings === tracks.length ? (keys as string[]) : keys.map((k) => String(k));
    perList.set(sortBy, texts);
  }
  return texts;
}

/**
 * The keys of `tracks` by `sortBy` as the texts the collator ranks, or null when they are numbers
 * (compared as such). Play counts and times are numbers whatever the statistics.
 */
export function sortKeyTexts(tracks: readonly TrackV2[], sortBy: SortBy): string[] | null {
  return finishSteps(sortKeyTextSteps(tracks, sortBy));
}

/** The ascending order, as steps; `primary` receives each position's key as a number. */
function* orderSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  stats: SortStats,
  collator: Intl.Collator,
  primary: Float64Array,
): Generator<void, Int32Array, void> {
  const n = tracks.length;
  const texts = yield* sortKeyTextSteps(tracks, sortBy);
  const order = new Int32Array(n);
  if (texts === null) {
    for (let i = 0; i < n; i++) primary[i] = sortKeyOf(tracks[i], sortBy, stats) as number;
    for (let i = 0; i < n; i++) order[i] = i;
    yield;
    order.sort((a, b) => primary[a] - primary[b] || a - b);
    return order;
  }
  // Ranks are small integers: placed by counting, positions keep their order within a rank.
  const { ranks, array } = yield* positionRankSteps(texts, collator);
  const starts = new Int32Array(ranks.size + 1);
  for (let i = 0; i < n; i++) {
    primary[i] = array[i];
    starts[array[i] + 1]++;
    if (i % PASS_STEP === PASS_STEP - 1) yield;
  }
  for (let r = 1; r < starts.length; r++) starts[r] += starts[r - 1];
  for (let i = 0; i < n; i++) {
    order[starts[primary[i]]++] = i;
    if (i % PASS_STEP === PASS_STEP - 1) yield;
  }
  return order;
}

/** Sorts each run of equal keys in `order` by relPath under the collator, then by position; as steps. */
function* tieSteps(
  tracks: readonly TrackV2[],
  order: Int32Array,
  primary: Float64Array,
  collator: Intl.Collator,
): Generator<void, void, void> {
  const n = order.length;
  // Only runs of equal keys need the relPath comparison, so the collator sees few pairs.
  const byRelPath = (a: number, b: number) => collator.compare(tracks[a].relPath, tracks[b].relPath) || a - b;
  let since = 0;
  for (let from = 0; from < n;) {
    let to = from + 1;
    while (to < n && primary[order[to]] === primary[order[from]]) to++;
    // The comparison is a total order, so the merge sort of the steps puts a run as sort() does.
    if (to - from > 1) order.set(yield* sortSteps(Array.from(order.subarray(from, to)), byRelPath), from);
    since += to - from;
    if (since >= PASS_STEP) {
      since = 0;
      yield;
    }
    from = to;
  }
}

// The ascending order per list object and key not by the play statistics, with its collator.
const ascendingOrders = new WeakMap<readonly TrackV2[], Map<SortBy, { collator: Intl.Collator; order: Int32Array }>>();
// The descending order of each kept ascending one.
const descendingOrders = new WeakMap<Int32Array, Int32Array>();

/** Whether the ascending order of this list object by `sortBy` under the collator is kept. */
export function hasSortOrder(tracks: readonly TrackV2[], sortBy: SortBy, collator: Intl.Collator): boolean {
  return ascendingOrders.get(tracks)?.get(sortBy)?.collator === collator;
}

function* ascendingSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  stats: SortStats,
  collator: Intl.Collator,
): Generator<void, Int32Array, void> {
  const keep = !byStats(sortBy);
  const kept = keep ? ascendingOrders.get(tracks)?.get(sortBy) : undefined;
  if (kept && kept.collator === collator) return kept.order;
  const primary = new Float64Array(tracks.length);
  const order = yield* orderSteps(tracks, sortBy, stats, collator, primary);
  yield* tieSteps(tracks, order, primary, collator);
  if (keep) {
    let perList = ascendingOrders.get(tracks);
    if (!perList) {
      perList = new Map();
      ascendingOrders.set(tracks, perList);
    }
    perList.set(sortBy, { collator, order });
  }
  return order;
}

/**
 * Positions of `tracks` in sorted order by `sortBy` (see the top of this file), as steps. "desc"
 * negates the whole comparison, ties included, which is the ascending order reversed. Orders by
 * keys other than the play statistics are kept per list object: the same array comes back, and
 * callers must not change it.
 */
export function* sortPositionSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  stats: SortStats,
  collator: Intl.Collator,
): Generator<void, Int32Array, void> {
  const ascending = yield* ascendingSteps(tracks, sortBy, stats, collator);
  if (sortOrder !== "desc") return ascending;
  if (byStats(sortBy)) return ascending.reverse();
  let descending = descendingOrders.get(ascending);
  if (!descending) {
    descending = ascending.slice().reverse();
    descendingOrders.set(ascending, descending);
  }
  return descending;
}

export function sortPositions(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  stats: SortStats,
  collator: Intl.Collator,
): Int32Array {
  return finishSteps(sortPositionSteps(tracks, sortBy, sortOrder, stats, collator));
}
