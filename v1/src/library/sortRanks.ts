// Dense ranks of the sort's texts under the collator, so that sorting a list compares integers.
// Ranking the distinct texts of a large library is the costliest part of showing it (a collator
// comparison per step of a sort of every distinct title), so the ranking can also run as steps
// that the page spreads over several tasks; both ways give the same ranks.

/** Elements sorted between two steps, and comparisons made between two steps of a merge. */
const STEP = 512;
/** Texts looked up between two steps of a pass over the list. */
const PASS_STEP = 4096;

function* holdsAll(ranks: Map<string, number>, texts: readonly string[]): Generator<void, boolean, void> {
  for (let i = 0; i < texts.length; i++) {
    if (!ranks.has(texts[i])) return false;
    if (i % PASS_STEP === PASS_STEP - 1) yield;
  }
  return true;
}

/**
 * Sorts a copy of `items` by `compare`, yielding after every few hundred comparisons; returns
 * the sorted array. Runs of STEP elements are sorted whole, then merged pairwise.
 */
export function* sortSteps<T>(items: readonly T[], compare: (a: T, b: T) => number): Generator<void, T[], void> {
  const n = items.length;
  let src = items.slice();
  for (let lo = 0; lo < n; lo += STEP) {
    const run = src.slice(lo, lo + STEP).sort(compare);
    for (let k = 0; k < run.length; k++) src[lo + k] = run[k];
    yield;
  }
  let dst = new Array<T>(n);
  for (let width = STEP; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n);
      const hi = Math.min(lo + 2 * width, n);
      let i = lo;
      let j = mid;
      let k = lo;
      let count = 0;
      while (i < mid && j < hi) {
        dst[k++] = compare(src[j], src[i]) < 0 ? src[j++] : src[i++];
        if (++count === STEP) {
          count = 0;
          yield;
        }
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    [src, dst] = [dst, src];
  }
  return src;
}

/**
 * Dense ranks of `texts` under the collator: texts the collator finds equal share a rank. As
 * steps (see sortSteps); returns the ranks.
 */
export function* rankSteps(
  texts: Iterable<string>,
  collator: Intl.Collator,
): Generator<void, Map<string, number>, void> {
  const distinct = new Set<string>();
  let seen = 0;
  for (const t of texts) {
    distinct.add(t);
    if (++seen % PASS_STEP === 0) yield;
  }
  const unique = yield* sortSteps([...distinct], collator.compare);
  const ranks = new Map<string, number>();
  let rank = 0;
  for (let i = 0; i < unique.length; i++) {
    if (i > 0 && collator.compare(unique[i - 1], unique[i]) !== 0) rank++;
    ranks.set(unique[i], rank);
    if (i % STEP === STEP - 1) yield;
  }
  return ranks;
}

// The last ranking per collator, reused while every text of a new list is already ranked (a tag
// edit replaces one record and the list, but leaves the titles as they were).
const lastTextRanks = new WeakMap<Intl.Collator, Map<string, number>>();

/** The rank of each text of a list's sort texts, with the ranking they were looked up in. */
export interface PositionRanks {
  ranks: Map<string, number>;
  /** ranks.get(texts[i]) for each i. */
  array: Int32Array;
}

// Per sort-texts array (one per list object and sort key, see sortKeyTexts).
const positionRanks = new WeakMap<readonly string[], PositionRanks>();

/**
 * The rank of every one of `texts` (kept for the array), ranking them first unless the
 * collator's last ranking holds them all; as steps.
 */
export function* positionRankSteps(
  texts: readonly string[],
  collator: Intl.Collator,
): Generator<void, PositionRanks, void> {
  const last = lastTextRanks.get(collator);
  const cached = positionRanks.get(texts);
  if (cached && cached.ranks === last) return cached;
  let ranks: Map<string, number>;
  if (last && (yield* holdsAll(last, texts))) ranks = last;
  else {
    ranks = yield* rankSteps(texts, collator);
    lastTextRanks.set(collator, ranks);
  }
  const array = new Int32Array(texts.length);
  for (let i = 0; i < texts.length; i++) {
    array[i] = ranks.get(texts[i])!;
    if (i % PASS_STEP === PASS_STEP - 1) yield;
  }
  const entry = { ranks, array };
  positionRanks.set(texts, entry);
  return entry;
}
