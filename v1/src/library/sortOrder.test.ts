import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import { sortCollator } from "./listPipeline";
import type { SortBy, SortOrder } from "./listTypes";
import { sortPositions, sortPositionSteps } from "./sortOrder";
import { plainOrder, trickyTracks } from "./trickyTracks.testutil";

const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);
const at = (tracks: readonly TrackV2[], order: Int32Array) => Array.from(order, (i) => tracks[i]);

describe("the sort order made in steps", () => {
  // Keys with long runs of equal values (missing artists, sizes below 50, one time for all), so
  // that the relPath ties fill runs longer than those the merges sort whole.
  const cases: [string, number, SortBy, SortOrder][] = [
    ["en", 3000, "artist", "asc"],
    ["zh", 2500, "album", "desc"],
    ["en", 2000, "size", "asc"],
    ["de", 2000, "lastModified", "desc"],
    ["sv", 2500, "name", "asc"],
  ];
  it.each(cases)(
    "%s, %i tracks by %s %s: the plain collator sort's order, over many steps",
    (locale, n, sortBy, order) => {
      const collator = sortCollator(locale);
      const tracks = trickyTracks(n, n + 11);
      const steps = sortPositionSteps(tracks, sortBy, order, {}, collator);
      let yields = 0;
      let r = steps.next();
      while (!r.done) {
        yields++;
        r = steps.next();
      }
      expect(ids(at(tracks, r.value))).toEqual(ids(plainOrder(tracks, sortBy, order, collator)));
      expect(yields).toBeGreaterThan(1);
    },
  );

  it("keeps the order of a list object for the next look and the other direction, per collator", () => {
    const tracks = trickyTracks(600, 5);
    const collator = sortCollator("en");
    const asc = sortPositions(tracks, "name", "asc", {}, collator);
    const desc = sortPositions(tracks, "name", "desc", {}, collator);
    expect(sortPositions(tracks, "name", "asc", {}, collator)).toBe(asc);
    expect(sortPositions(tracks, "name", "desc", {}, collator)).toBe(desc);
    expect(Array.from(desc)).toEqual(Array.from(asc).reverse());
    const other = sortCollator("en");
    expect(sortPositions(tracks, "name", "asc", {}, other)).not.toBe(asc);
    expect(Array.from(sortPositions(tracks, "name", "asc", {}, other))).toEqual(Array.from(asc));
  });

  it("sorts by the play statistics of each call, never a kept order", () => {
    const tracks = trickyTracks(50, 9);
    const collator = sortCollator("en");
    const counts = (first: TrackV2) => ({ playCountMap: { [first.id]: 9 } });
    for (const key of ["playCount", "lastPlayed"] as const) {
      for (const first of [tracks[3], tracks[40]]) {
        const stats = key === "playCount" ? counts(first) : { lastPlayedMap: { [first.id]: 9 } };
        expect(tracks[sortPositions(tracks, key, "desc", stats, collator)[0]]).toBe(first);
      }
    }
  });
});
