import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import { finishSteps } from "../foundation/slices";
import { seededRandom } from "../foundation/seededRandom.testutil";
import { sortCollator, sortTracks } from "./listPipeline";
import type { SortBy, SortOrder } from "./listTypes";
import { positionRankSteps, sortSteps } from "./sortRanks";
import { plainOrder, trickyTracks } from "./trickyTracks.testutil";

describe("sortSteps", () => {
  // Around the size of the runs sorted whole (512) and of the merges' passes.
  it.each([0, 1, 2, 511, 512, 513, 1024, 1500, 5000])("sorts %i items stably, as the built-in sort", (n) => {
    const rnd = seededRandom(n + 7);
    const items = Array.from({ length: n }, (_, i) => ({ key: rnd(n / 4 + 1), at: i }));
    const byKey = (a: { key: number }, b: { key: number }) => a.key - b.key;
    const steps = sortSteps(items, byKey);
    let r = steps.next();
    let yields = 0;
    while (!r.done) {
      yields++;
      r = steps.next();
    }
    expect(r.value).toEqual(items.slice().sort(byKey));
    // Yields come at least every few hundred comparisons.
    expect(yields).toBeGreaterThanOrEqual(Math.floor((n * Math.log2(Math.max(n, 2))) / 512 / 16));
  });
});

describe("sort by collator ranks", () => {
  const cases: [string, number, SortBy, SortOrder][] = [
    ["en", 300, "name", "asc"],
    ["en", 3000, "name", "desc"],
    ["en", 3000, "artist", "asc"],
    ["zh", 2500, "name", "asc"],
    ["de", 2500, "album", "desc"],
    ["sv", 2500, "name", "asc"],
    ["ja", 800, "size", "desc"],
  ];
  it.each(cases)("%s, %i tracks by %s %s: the order of the plain collator sort", (locale, n, sortBy, order) => {
    const collator = sortCollator(locale);
    const tracks = trickyTracks(n, n + locale.length);
    const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);
    expect(ids(sortTracks(tracks, sortBy, order, {}, collator))).toEqual(
      ids(plainOrder(tracks, sortBy, order, collator)),
    );
  });

  it("gives equal ranks to the texts the collator finds equal, and gives them in steps as at once", () => {
    const collator = sortCollator("en");
    const texts = ["b", "B", "a", "á", "A", "a10", "a9", "a09", "", "b"];
    const ranks = finishSteps(positionRankSteps(texts, collator));
    expect(Array.from(ranks.array)).toEqual([4, 4, 1, 1, 1, 3, 2, 2, 0, 4]);
    // Another list of the same texts, ranked step by step from scratch under a new collator.
    const again = positionRankSteps(texts.slice(), sortCollator("en"));
    let r = again.next();
    while (!r.done) r = again.next();
    expect(Array.from(r.value.array)).toEqual(Array.from(ranks.array));
  });
});
