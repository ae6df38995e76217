import { describe, expect, it } from "vitest";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { NO_DIR } from "./dirTree";
import {
  folderPositions,
  listIndex,
  orderedTracks,
  searchPositions,
  summarizePositions,
  tagFilteredPositions,
  tagLists,
  tracksAt,
} from "./listIndex";
import { EMPTY_METADATA_FILTER, runListPipeline, searchTexts, sortCollator, sortPositions, type MetadataFilter } from "./listPipeline";
import { track } from "./testTracks.testutil";

let seed = 11;
const rnd = (n: number) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
};
const pick = <T,>(xs: readonly T[]) => xs[rnd(xs.length)];

const FOLDERS = ["", "a", "a/b", "a/b/c", "ab", "B", "b/x", "歌手/专辑", "歌手"];
const WORDS = ["愛", "爱", "Rain", "rain", "song", "Star", "夜"];
const TAGS = ["t1", "t2", "t3"];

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
    if (rnd(2)) assignments[t.acoustId || t.id] = TAGS.filter(() => rnd(2));
  }
  return { tracks, state: { version: 2, tagGroups: [], audioAssignments: assignments, trackStories: { k1: "rain story" } } };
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
      rnd(2) ? [] : [pick(TAGS)],
      rnd(5) === 0,
      pick(["", NO_DIR, "a", "a/b", "b", "歌手"]),
    ]);
  }

  it.each(cases)("type %s query %j meta %o tags %o untagged %s dir %j equals the per-stage pipeline", (type, query, meta, tags, untagged, dir) => {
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
    expect(summarizePositions(index, tagFiltered, lists)).toEqual(ref.summary);
    const sorted = sortPositions(tracks, "name", input.sortOrder, {}, collator);
    expect(orderedTracks(index, sorted, folderPositions(index, tagFiltered, dir))).toEqual(ref.filteredTracks);
  });

  it("builds the index once per list object", () => {
    expect(listIndex(tracks)).toBe(listIndex(tracks));
    expect(listIndex([...tracks])).not.toBe(listIndex(tracks));
  });
});
