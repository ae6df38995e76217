import { describe, expect, it } from "vitest";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { folderTotals, NO_DIR } from "./dirTree";
import {
  folderPositions,
  folderTotalsOf,
  listIndex,
  orderedTracks,
  searchPositions,
  summarizePositions,
  tagFilteredPositions,
  tagLists,
  tracksAt,
} from "./listIndex";
import {
  EMPTY_METADATA_FILTER,
  metadataAvailableValues,
  runListPipeline,
  searchFilter,
  searchTexts,
  sortCollator,
  sortPositions,
  type MetadataFilter,
} from "./listPipeline";
import { track } from "./testTracks.testutil";
import { seededRandom } from "../foundation/seededRandom.testutil";

const rnd = seededRandom(11);
const pick = <T>(xs: readonly T[]) => xs[rnd(xs.length)];

const FOLDERS = ["", "a", "a/b", "a/b/c", "ab", "B", "b/x", "歌手/专辑", "歌手"];
const WORDS = ["愛", "爱", "Rain", "rain", "song", "Star", "夜"];
const TAGS = ["t1", "t2", "t3"];
// "t9" is carried by no track.
const PICKED_TAGS = [...TAGS, "t9"];

function library(n: number): { tracks: TrackV2[]; state: LibraryStateV2 } {
  const tracks: TrackV2[] = [];
  const assignments: Record<string, string[]> = {};
  for (let i = 0; i < n; i++) {
    const folder = pick(FOLDERS);
    const rel = (folder ? folder + "/" : "") + `${pick(WORDS)}${i % 5}.mp3`;
    const t = track(rel, {
      id: "r" + i,
      acoustId: i % 4 === 0 ? "" : "k" + (i % 40),
      title: rnd(5) ? `${pick(WORDS)} ${pick(WORDS)}` : "",
      artist: rnd(3) ? pick(WORDS) : undefined,
      genre: pick(["Pop", "Rock", undefined]),
      source: rnd(6) ? "scanned" : "cue",
      size: 100 + rnd(5),
    });
    tracks.push(t);
    if (rnd(2)) {
      const list = TAGS.filter(() => rnd(2));
      // Now and then a list names a tag twice; it then counts twice.
      assignments[t.acoustId || t.id] = rnd(8) === 0 ? [...list, ...list] : list;
    }
  }
  return {
    tracks,
    state: { version: 2, tagGroups: [], audioAssignments: assignments, trackStories: { k1: "rain story" } },
  };
}

describe("position pipeline", () => {
  const { tracks, state } = library(400);
  const collator = sortCollator("en");
  const cases: [string, string, MetadataFilter, string[], boolean, string][] = [];
  for (let i = 0; i < 60; i++) {
    cases.push([
      pick(["all", "title", "fileName", "artist", "story"]),
      pick(["", "爱", "rain", "a", " ", "mp3", "zz"]),
      rnd(3) ? EMPTY_METADATA_FILTER : { ...EMPTY_METADATA_FILTER, genre: "Pop" },
      rnd(2) ? [] : rnd(4) ? [pick(PICKED_TAGS)] : [pick(TAGS), pick(TAGS)],
      rnd(5) === 0,
      pick(["", NO_DIR, "a", "a/b", "b", "歌手"]),
    ]);
  }

  it.each(cases)(
    "type %s query %j meta %o tags %o untagged %s dir %j equals the per-stage pipeline",
    (type, query, meta, tags, untagged, dir) => {
      const input = {
        allTracks: tracks,
        state,
        searchType: type,
        searchValue: query,
        metadataFilter: meta,
        selectedTagIds: new Set(tags),
        filterUntagged: untagged,
        selectedDir: dir,
        sortBy: "name" as const,
        sortOrder: (rnd(2) ? "asc" : "desc") as "asc" | "desc",
        currentPage: 1,
        pageSize: 20,
        trackLyrics: {},
        playCountMap: {},
        lastPlayedMap: {},
      };
      const ref = runListPipeline(input, collator);
      const index = listIndex(tracks);
      const lists = tagLists(index, state.audioAssignments);
      const searched = searchPositions(searchTexts(tracks, type, state.trackStories, {}), query);
      const tagFiltered = tagFilteredPositions(index, searched, meta, lists, input.selectedTagIds, untagged);
      expect(tracksAt(index, tagFiltered)).toEqual(ref.tagFiltered);
      const summary = summarizePositions(index, tagFiltered, lists);
      expect(summary).toEqual(ref.summary);
      // Map equality ignores order; the tag counts also keep the order of first appearance.
      expect([...summary.tagCounts]).toEqual([...ref.summary.tagCounts]);
      const sorted = sortPositions(tracks, "name", input.sortOrder, {}, collator);
      expect(orderedTracks(index, sorted, folderPositions(index, tagFiltered, dir))).toEqual(ref.filteredTracks);
    },
  );

  it("builds the index once per list object", () => {
    expect(listIndex(tracks)).toBe(listIndex(tracks));
    expect(listIndex([...tracks])).not.toBe(listIndex(tracks));
  });

  it("offers the metadata values and folder totals of the whole list", () => {
    const index = listIndex(tracks);
    expect(index.metadataValues).toEqual(metadataAvailableValues(tracks));
    expect(folderTotalsOf(index)).toEqual(folderTotals(tracks));
  });

  // Typing sequences: a query that extends the last one narrows its result; a shorter, different
  // or blank query, and new search texts, start over. Every step equals a fresh search.
  it.each([
    ["typing on", "all", ["r", "ra", "rai", "rain", "rain ", "rain s"]],
    ["deleting", "all", ["rain", "rai", "ra", "r"]],
    ["same and blank queries", "all", ["爱", "爱", " ", "", "爱", " 爱 "]],
    ["Traditional and case", "all", ["愛", "爱", "RAIN", "Rain", "rain"]],
    ["extension matching all", "fileName", ["m", "mp", "mp3", ".mp3", "p3"]],
    ["nothing, then more", "title", ["zz", "zzz", "z", "s"]],
  ] as const)("%s (%s) %j", (_name, type, queries) => {
    for (const fresh of [false, true]) {
      // The second round builds new text arrays, so a cached result must not carry over.
      const texts = searchTexts(fresh ? tracks.slice() : tracks, type, state.trackStories, {});
      for (const query of queries) {
        const positions = searchPositions(texts, query);
        const found = positions === null ? tracks : Array.from(positions, (p) => tracks[p]);
        expect(found, query).toEqual(searchFilter(tracks, texts, query));
      }
    }
  });

  it.each([
    ["title", "s", "fileName", "so"],
    ["fileName", "r", "title", "ra"],
    ["artist", "爱", "all", "爱 "],
  ])("a search in new texts starts over: %s %j, then %s %j", (typeA, queryA, typeB, queryB) => {
    searchPositions(searchTexts(tracks, typeA, state.trackStories, {}), queryA);
    const texts = searchTexts(tracks, typeB, state.trackStories, {});
    expect(tracksAt(listIndex(tracks), searchPositions(texts, queryB)!)).toEqual(searchFilter(tracks, texts, queryB));
  });

  it("returns the last result object while the matched set stays the same", () => {
    const texts = searchTexts(tracks, "fileName", undefined, {});
    const first = searchPositions(texts, "m");
    expect(first?.length).toBe(tracks.length);
    expect(searchPositions(texts, "mp3")).toBe(first);
    expect(searchPositions(texts, " MP3 ")).toBe(first);
  });
});
