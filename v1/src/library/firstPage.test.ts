import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import { finishSteps } from "../foundation/slices";
import { firstPageSteps } from "./firstPage";
import { sortCollator, sortTracks } from "./listPipeline";
import type { SortBy, SortOrder } from "./listTypes";
import { plainTrack } from "./testTracks.testutil";
import { plainOrder, trickyTracks } from "./trickyTracks.testutil";

const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);

describe("the first page found in one pass", () => {
  // Keys with long runs of equal values, so that relPath and position decide many places.
  const cases: [string, number, SortBy, SortOrder, number][] = [
    ["en", 3000, "name", "asc", 20],
    ["zh", 2500, "album", "desc", 50],
    ["en", 2000, "artist", "asc", 100],
    ["de", 2000, "size", "desc", 20],
    ["sv", 2500, "lastModified", "asc", 50],
    ["en", 30, "name", "desc", 100],
  ];
  it.each(cases)("%s, %i tracks by %s %s, %i a page: the full sort's first page", (locale, n, sortBy, order, size) => {
    const collator = sortCollator(locale);
    const tracks = trickyTracks(n, n + 3);
    const page = finishSteps(firstPageSteps(tracks, sortBy, order, size, collator));
    const expected = plainOrder(tracks, sortBy, order, collator).slice(0, size);
    expect(ids(page!)).toEqual(ids(expected));
    expect(ids(page!)).toEqual(ids(sortTracks(tracks, sortBy, order, {}, collator).slice(0, size)));
  });

  it("ties of key and relPath go by position, reversed for descending", () => {
    const collator = sortCollator("en");
    const tracks = Array.from({ length: 40 }, (_, i) => plainTrack("same.mp3", { id: `t${i}`, title: "x" }));
    const asc = finishSteps(firstPageSteps(tracks, "name", "asc", 5, collator))!;
    const desc = finishSteps(firstPageSteps(tracks, "name", "desc", 5, collator))!;
    expect(ids(asc)).toEqual(["t0", "t1", "t2", "t3", "t4"]);
    expect(ids(desc)).toEqual(["t39", "t38", "t37", "t36", "t35"]);
  });

  it("leaves keys that are neither texts nor finite numbers, and the play statistics, to the full sort", () => {
    const collator = sortCollator("en");
    const odd = [plainTrack("a.mp3", { size: Number.NaN }), plainTrack("b.mp3", { size: 3 })];
    expect(finishSteps(firstPageSteps(odd, "size", "asc", 20, collator))).toBeNull();
    expect(finishSteps(firstPageSteps(odd, "playCount", "asc", 20, collator))).toEqual([]);
  });
});
