// Timings of the library list pipeline over 50,000 generated tracks:
//   npx vitest bench --run bench/list_pipeline.bench.ts
import { bench, describe } from "vitest";
import type { LibraryStateV2, TrackV2 } from "../src/foundation/records";
import {
  folderPositions,
  listIndex,
  orderedTracks,
  searchPositions,
  summarizePositions,
  tagFilteredPositions,
  tagLists,
} from "../src/library/listIndex";
import {
  EMPTY_METADATA_FILTER,
  pageSlice,
  searchTextBuild,
  searchTexts,
  sortCollator,
  sortPositions,
} from "../src/library/listPipeline";
import { defaultTagState } from "../src/tags/tagModel";
import { seededRandom } from "../src/foundation/seededRandom.testutil";
import { SLICE_MS } from "../src/foundation/slices";

const N = 50_000;
const WORDS = "爱情 月光 夜空 後來 國語 心雨 晴天 海洋 城市 远方 Love Night Rain Summer Blue Road Home Star".split(" ");
const rnd = seededRandom(7);
const word = () => WORDS[rnd(WORDS.length)];

function makeTracks(): TrackV2[] {
  return Array.from({ length: N }, (_, i) => {
    const folder = `歌手${rnd(400)}/专辑${rnd(12)}`;
    const name = `${i} ${word()}${word()}.mp3`;
    return {
      id: "id" + i,
      name,
      relPath: `${folder}/${name}`,
      absPath: `/music/${folder}/${name}`,
      size: 3_000_000 + rnd(9_000_000),
      lastModified: 1_600_000_000_000 + rnd(100_000_000),
      fileHash: "h" + i,
      acoustId: i % 3 ? "ac" + i : "",
      title: `${word()} ${word()} ${i % 97}`,
      artist: `歌手${rnd(400)}`,
      album: `专辑 ${word()}`,
      genre: ["Pop", "Rock", "Folk"][rnd(3)],
      source: "scanned",
      version: 2,
      isVirtualTrack: false,
      hasLyric: false,
    };
  });
}

const tracks = makeTracks();
const base = defaultTagState();
const tagIds = base.tagGroups.flatMap((g) => g.tags.map((t) => t.id));
const assignments: Record<string, string[]> = {};
tracks.forEach((t, i) => {
  if (i % 2) assignments[t.acoustId || t.id] = [tagIds[i % tagIds.length], tagIds[(i * 7) % tagIds.length]];
});
const state: LibraryStateV2 = { ...base, audioAssignments: assignments, trackStories: { ac1: "a story about 月光" } };
const collator = sortCollator();
const sorted = sortPositions(tracks, "name", "asc", {}, collator);
const index = listIndex(tracks);
const lists = tagLists(index, state.audioAssignments);
const texts = searchTexts(tracks, "all", state.trackStories, undefined);
const noTags = new Set<string>();

/** What one keystroke recomputes in the library view once the search texts, the list index and the sort exist. */
function keystroke(query: string, on = { index, lists, sorted, texts }) {
  const tagFiltered = tagFilteredPositions(
    on.index,
    searchPositions(on.texts, query),
    EMPTY_METADATA_FILTER,
    on.lists,
    noTags,
    false,
  );
  summarizePositions(on.index, tagFiltered, on.lists);
  const filtered = orderedTracks(on.index, on.sorted, folderPositions(on.index, tagFiltered, ""));
  return pageSlice(filtered, 1, 20);
}

// Queries typed one character after the other; each bench iteration is the next keystroke, and
// the step from the end of a cycle back to its start is a fresh search over every text.
const typing = {
  "narrowing query": ["l", "lo", "lov", "love", "love ", "love n", "love ni", "r", "ro", "roa", "road 1"],
  "query matching all 50,000 tracks": ["m", "mp", "mp3", ".mp3", "p3", "MP3"],
  "query matching nothing": ["q", "qu", "qui", "x", "xz", "zz"],
  "CJK query (Traditional folded)": ["愛", "愛情", "愛情 ", "後", "後來", "後來 1", "歌", "歌手", "歌手1"],
};

describe("search keystroke after the first", () => {
  for (const [name, queries] of Object.entries(typing)) {
    let k = 0;
    bench(
      name,
      () => {
        keystroke(queries[k++ % queries.length]);
      },
      { iterations: 120, warmupIterations: 12 },
    );
  }
});

// The first keystroke on a freshly loaded list (new track objects, as after a rescan), timed apart
// from the load: once the search texts were built in slices after the load, as the library view
// does, and once with the texts built by the keystroke itself, as without those slices.
function stats(xs: readonly number[]): string {
  const sorted = [...xs].sort((a, b) => a - b);
  const mean = xs.reduce((a, b) => a + b, 0) / xs.length;
  const p99 = sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.99) - 1)];
  return `mean ${mean.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

{
  const RUNS = 12;
  const queries = ["l", "愛", "m", "q"];
  const sliced: number[] = [];
  const unsliced: number[] = [];
  const slices: number[] = [];
  for (let run = 0; run < RUNS; run++) {
    const fresh = tracks.map((t) => ({ ...t }));
    const freshIndex = listIndex(fresh);
    const on = {
      index: freshIndex,
      lists: tagLists(freshIndex, state.audioAssignments),
      sorted: sortPositions(fresh, "name", "asc", {}, collator),
      texts: null as string[] | null,
    };
    const query = queries[run % queries.length];
    let start = performance.now();
    if (run % 2) {
      on.texts = searchTexts(fresh, "all", state.trackStories, undefined);
      keystroke(query, on);
      unsliced.push(performance.now() - start);
      continue;
    }
    const build = searchTextBuild(fresh, "all", state.trackStories, undefined);
    // One slice per timer task, as the page runs them.
    for (let done = false; !done; await new Promise((resolve) => setTimeout(resolve, 0))) {
      start = performance.now();
      done = build.step(SLICE_MS);
      slices.push(performance.now() - start);
    }
    start = performance.now();
    on.texts = build.texts();
    keystroke(query, on);
    sliced.push(performance.now() - start);
  }
  console.log(`first keystroke at ${N} tracks, texts built in slices after the load: ${stats(sliced)}`);
  console.log(`first keystroke at ${N} tracks, texts built by the keystroke: ${stats(unsliced)}`);
  console.log(`slices of the search-text build (budget ${SLICE_MS} ms, ${slices.length} slices): ${stats(slices)}`);
}

describe("search", () => {
  bench(
    "build 50,000 search texts at once",
    () => {
      // New track objects defeat the per-track cache, as after a rescan.
      const fresh = tracks.map((t) => ({ ...t }));
      searchTexts(fresh, "all", state.trackStories, undefined);
    },
    { iterations: 5, warmupIterations: 1 },
  );

  bench(
    "list index and tag lists for a new list object, same folders",
    () => {
      const fresh = tracks.slice();
      tagLists(listIndex(fresh), state.audioAssignments);
    },
    { iterations: 10 },
  );

  bench(
    "rebuild search texts after one track changed (cached fields)",
    () => {
      const next = tracks.slice();
      next[5] = { ...next[5], systemModifiedAt: Date.now() };
      searchTexts(next, "all", state.trackStories, undefined);
    },
    { iterations: 20 },
  );
});

describe("sort", () => {
  bench(
    "full re-sort by name",
    () => {
      sortPositions(tracks, "name", "asc", {}, sortCollator());
    },
    { iterations: 5, warmupIterations: 1 },
  );

  bench(
    "full re-sort by artist, descending (large tie groups)",
    () => {
      sortPositions(tracks, "artist", "desc", {}, sortCollator());
    },
    { iterations: 10 },
  );

  bench(
    "re-sort by name after one track changed (new list, same titles)",
    () => {
      const next = tracks.slice();
      next[9] = { ...next[9], systemModifiedAt: Date.now() };
      sortPositions(next, "name", "asc", {}, collator);
    },
    { iterations: 10 },
  );

  bench(
    "re-sort by size",
    () => {
      sortPositions(tracks, "size", "asc", {}, collator);
    },
    { iterations: 10 },
  );
});
