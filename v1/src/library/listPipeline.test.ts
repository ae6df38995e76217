import { describe, expect, it } from "vitest";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { pageButtons, batchMoveMessage, runBatchMove, runBatchMetadata } from "./batchOps";
import { NO_DIR } from "./dirTree";
import {
  clampPage,
  EMPTY_METADATA_FILTER,
  folderFilterTracks,
  keepInOrder,
  metadataAvailableValues,
  metadataFilterTracks,
  pageCount,
  pageOfTrack,
  pageSlice,
  runListPipeline,
  searchFilter,
  searchTextBuild,
  searchTexts,
  sortCollator,
  sortTracks,
  summarizeTracks,
  tagFilterTracks,
  type SortBy,
} from "./listPipeline";
import { matchesSearch, SEARCH_TYPES } from "./searchText";
import { track } from "./testTracks.testutil";

const collator = sortCollator("en");
const rels = (list: readonly TrackV2[]) => list.map((t) => t.relPath);

function doc(assignments: Record<string, string[]>, stories: Record<string, string> = {}): LibraryStateV2 {
  return { version: 2, tagGroups: [], audioAssignments: assignments, trackStories: stories };
}

describe("search over the per-track texts", () => {
  const tracks = [
    track("a/愛.mp3", { title: "愛情", artist: "Ann", album: "First", acoustId: "k1" }),
    track("b/x.flac", { title: "", artist: "Bob", album: "Second" }),
    track("c/y.mp3", { title: "Rain", artist: undefined, album: undefined }),
  ];
  const stories = { k1: "Story of LOVE", [tracks[1].id]: "rain days" };
  const lyrics = { [tracks[2].id]: "[00:01]爱你" };

  it.each(
    SEARCH_TYPES.flatMap((type) =>
      ["爱", "ann first", "rain", "MP3", " bob ", "love", "", "   ", "zzz"].map((q) => [type, q] as const),
    ),
  )("type %s query %j agrees with matchesSearch", (type, q) => {
    const texts = searchTexts(tracks, type, stories, lyrics);
    const expected = tracks.filter((t) => matchesSearch(t, type, q, stories, lyrics));
    expect(searchFilter(tracks, texts, q)).toEqual(expected);
  });

  it("lets every track pass an unknown search type", () => {
    expect(searchFilter(tracks, searchTexts(tracks, "bogus", stories, lyrics), "zzz")).toBe(tracks);
  });

  it("builds the texts a part at a time into the same texts, kept as one array", () => {
    // Enough tracks for several steps; every tenth with a story, so both kinds of "all" text occur.
    const many = Array.from({ length: 300 }, (_, i) =>
      track(`m/${i}.mp3`, { title: i % 2 ? "愛 Song" : undefined, artist: "X", acoustId: i % 10 ? "" : "s" + i }),
    );
    const manyStories = Object.fromEntries(many.filter((_, i) => i % 10 === 0).map((t) => [t.acoustId, "Tale"]));
    const expected = searchTexts(
      many.map((t) => ({ ...t })),
      "all",
      manyStories,
      undefined,
    );
    const build = searchTextBuild(many, "all", manyStories, undefined);
    let steps = 1;
    // A zero budget still builds one part per step.
    while (!build.step(0)) steps++;
    expect(steps).toBeGreaterThan(1);
    const texts = build.texts();
    expect(texts).toEqual(expected);
    expect(build.texts()).toBe(texts);
    expect(searchTextBuild(many, "bogus", manyStories, undefined).texts()).toBeNull();
  });
});

describe("rule-free filters", () => {
  const a = track("a.mp3", { country: "CN", genre: "Pop", acoustId: "ka" });
  const b = track("d/b.mp3", { country: "CN ", genre: "Rock" });
  const c = track("d/e/c.mp3", { country: "JP", genre: "Pop" });
  const d = track("de/d.mp3", { artistType: "band" });
  const all = [a, b, c, d];

  it.each([
    [{}, ["a.mp3", "d/b.mp3", "d/e/c.mp3", "de/d.mp3"]],
    [{ country: "CN" }, ["a.mp3"]],
    [{ country: "CN " }, ["d/b.mp3"]],
    [{ genre: "Pop" }, ["a.mp3", "d/e/c.mp3"]],
    [{ genre: "Pop", country: "JP" }, ["d/e/c.mp3"]],
    [{ artistType: "band" }, ["de/d.mp3"]],
  ])("metadata %o", (filter, out) => {
    expect(rels(metadataFilterTracks(all, { ...EMPTY_METADATA_FILTER, ...filter }))).toEqual(out);
  });

  const tags = doc({ ka: ["t1", "t2"], [b.id]: ["t1"], [c.id]: [] });
  it.each([
    [[], false, ["a.mp3", "d/b.mp3", "d/e/c.mp3", "de/d.mp3"]],
    [["t1"], false, ["a.mp3", "d/b.mp3"]],
    [["t1", "t2"], false, ["a.mp3"]],
    [["t3"], false, []],
    [[], true, ["d/e/c.mp3", "de/d.mp3"]],
    [["t1"], true, ["d/e/c.mp3", "de/d.mp3"]],
  ])("tags %o untagged %s", (ids, untagged, out) => {
    expect(rels(tagFilterTracks(all, tags, new Set(ids), untagged))).toEqual(out);
  });

  it.each([
    ["", ["a.mp3", "d/b.mp3", "d/e/c.mp3", "de/d.mp3"]],
    [NO_DIR, ["a.mp3"]],
    ["d", ["d/b.mp3", "d/e/c.mp3"]],
    ["d/e", ["d/e/c.mp3"]],
  ])("folder %j", (dir, out) => {
    expect(rels(folderFilterTracks(all, dir))).toEqual(out);
  });

  it("offers metadata values of the whole list, distinct and sorted by code units", () => {
    expect(metadataAvailableValues(all)).toEqual({
      country: ["CN", "CN ", "JP"],
      artistType: ["band"],
      artistGender: [],
      genre: ["Pop", "Rock"],
    });
  });
});

describe("sidebar counts in one pass", () => {
  it("counts tags, untagged tracks, scanned folders and tagged tracks per folder", () => {
    const list = [
      track("r.mp3", { acoustId: "k" }),
      track("a/1.mp3"),
      track("a/b/2.mp3"),
      track("a/b/3.mp3", { source: "cue" }),
      track("c/4.mp3"),
    ];
    const s = summarizeTracks(list, doc({ k: ["x"], [list[2].id]: ["x", "y"], [list[3].id]: ["y"], gone: ["x"] }));
    expect(Object.fromEntries(s.tagCounts)).toEqual({ x: 2, y: 2 });
    expect([s.tagged, s.untagged]).toEqual([3, 2]);
    expect(Object.fromEntries(s.taggedByFolder)).toEqual({ "": 3, [NO_DIR]: 1, a: 2, "a/b": 2 });
    // The cue track is not counted in the tree.
    expect(s.dirTree.map((n) => [n.path, n.count])).toEqual([
      [NO_DIR, 1],
      ["a", 2],
      ["c", 1],
    ]);
    expect(s.dirTree[1].children.map((n) => [n.path, n.count])).toEqual([["a/b", 1]]);
  });
});

describe("sort", () => {
  const list = [
    track("x/a10.mp3", { title: "Same", size: 5, artist: "b" }),
    track("x/a2.mp3", { title: "same", size: 5, artist: "B" }),
    track("x/c.mp3", { title: "", name: "Zed.mp3", size: 1 }),
    track("x/b.mp3", { title: "Apple", size: 9, artist: "a", systemModifiedAt: 10 }),
    track("x/a2.mp3", { id: "dup", title: "Same", size: 5, artist: "b" }),
  ];
  const stats = { playCountMap: { [list[2].id]: 3 }, lastPlayedMap: { [list[0].id]: 100 } };

  it.each([
    ["name", "asc", ["x/b.mp3", "x/a2.mp3", "x/a2.mp3#dup", "x/a10.mp3", "x/c.mp3"]],
    ["name", "desc", ["x/c.mp3", "x/a10.mp3", "x/a2.mp3#dup", "x/a2.mp3", "x/b.mp3"]],
    ["size", "asc", ["x/c.mp3", "x/a2.mp3", "x/a2.mp3#dup", "x/a10.mp3", "x/b.mp3"]],
    ["size", "desc", ["x/b.mp3", "x/a10.mp3", "x/a2.mp3#dup", "x/a2.mp3", "x/c.mp3"]],
    ["artist", "asc", ["x/c.mp3", "x/b.mp3", "x/a2.mp3", "x/a2.mp3#dup", "x/a10.mp3"]],
    ["playCount", "desc", ["x/c.mp3", "x/b.mp3", "x/a10.mp3", "x/a2.mp3#dup", "x/a2.mp3"]],
    ["lastPlayed", "desc", ["x/a10.mp3", "x/c.mp3", "x/b.mp3", "x/a2.mp3#dup", "x/a2.mp3"]],
  ] as [SortBy, "asc" | "desc", string[]][])("%s %s", (sortBy, order, out) => {
    const sorted = sortTracks(list, sortBy, order, stats, collator);
    expect(sorted.map((t) => t.relPath + (t.id === "dup" ? "#dup" : ""))).toEqual(out);
  });

  it("orders lastModified by systemModifiedAt, else lastModified", () => {
    const a = track("a", { lastModified: 50 });
    const b = track("b", { lastModified: 5, systemModifiedAt: 60 });
    const c = track("c", { lastModified: 40 });
    expect(rels(sortTracks([a, b, c], "lastModified", "asc", {}, collator))).toEqual(["c", "a", "b"]);
  });

  it("gives a filtered subset the order of sorting that subset", () => {
    const sorted = sortTracks(list, "name", "asc", {}, collator);
    const subset = [list[4], list[0], list[3]];
    expect(keepInOrder(sorted, subset)).toEqual(sorted.filter((t) => subset.includes(t)));
  });
});

describe("paging", () => {
  it.each([
    [0, 20, 0],
    [45, 20, 3],
    [40, 20, 2],
    [1, 100, 1],
  ])("%i items at %i a page: %i pages", (n, size, pages) => {
    expect(pageCount(n, size)).toBe(pages);
  });

  it.each([
    [5, 3, 3],
    [0, 3, 1],
    [2, 0, 1],
    [2, 3, 2],
  ])("page %i of %i shows as %i", (page, total, shown) => {
    expect(clampPage(page, total)).toBe(shown);
  });

  it("slices pages and finds a track's page", () => {
    const list = Array.from({ length: 45 }, (_, i) => track(`p/${i}.mp3`, { id: `t${i}` }));
    expect(pageSlice(list, 3, 20).map((t) => t.id)).toEqual(["t40", "t41", "t42", "t43", "t44"]);
    expect(pageOfTrack(list, "t20", 20)).toBe(2);
    expect(pageOfTrack(list, "nope", 20)).toBeNull();
    expect(pageOfTrack(list, null, 20)).toBeNull();
  });

  it.each([
    [10, 30, [1, "...", 8, 9, 10, 11, 12, "...", 30]],
    [4, 30, [1, 2, 3, 4, 5, 6, "...", 30]],
    [1, 7, [1, 2, 3, 4, 5, 6, 7]],
    [30, 30, [1, "...", 28, 29, 30]],
    [27, 30, [1, "...", 25, 26, 27, 28, 29, 30]],
  ])("page buttons at %i of %i", (page, total, buttons) => {
    expect(pageButtons(page, total)).toEqual(buttons);
  });

  it("never shows a page past the last one after the list shrinks", () => {
    const allTracks = Array.from({ length: 25 }, (_, i) => track(`q/${i}.mp3`, { title: `T${i}` }));
    const out = runListPipeline({
      allTracks,
      state: doc({}),
      searchType: "title",
      searchValue: "t1",
      metadataFilter: EMPTY_METADATA_FILTER,
      selectedTagIds: new Set(),
      filterUntagged: false,
      selectedDir: "",
      sortBy: "name",
      sortOrder: "asc",
      currentPage: 2,
      pageSize: 20,
      trackLyrics: {},
      playCountMap: {},
      lastPlayedMap: {},
    });
    expect(out.filteredTracks.map((t) => t.title)).toEqual([
      "T1",
      "T10",
      "T11",
      "T12",
      "T13",
      "T14",
      "T15",
      "T16",
      "T17",
      "T18",
      "T19",
    ]);
    expect([out.totalPages, out.page, out.paginatedTracks.length]).toEqual([1, 1, 11]);
  });
});

describe("batch operations", () => {
  it("moves one track at a time and counts failures", async () => {
    const tracks = [track("a/1.mp3"), track("a/2.mp3", { absPath: "" }), track("a/3.mp3")];
    const calls: string[] = [];
    const outcome = await runBatchMove(tracks, "/lib", "dest/sub", async (abs, target) => {
      calls.push(`${abs} -> ${target}`);
      if (abs.endsWith("3.mp3")) throw "busy";
      return { ...tracks[0], relPath: "dest/sub/1.mp3" };
    });
    expect(calls).toEqual(["/lib/a/1.mp3 -> /lib/dest/sub", "/lib/a/3.mp3 -> /lib/dest/sub"]);
    expect(outcome.moved.map((m) => [m.id, m.track.relPath])).toEqual([[tracks[0].id, "dest/sub/1.mp3"]]);
    expect(batchMoveMessage(outcome)).toBe("移动完成：成功 1 首，失败 2 首");
    expect(batchMoveMessage({ moved: outcome.moved, failed: 0 })).toBe("成功移动 1 首歌曲到目录");
  });

  it("never moves a virtual track, whose file is its whole album", async () => {
    const album = track("a/album.flac");
    const virtual = track("a/album.flac#track2", { absPath: album.absPath, isVirtualTrack: true });
    const calls: string[] = [];
    const outcome = await runBatchMove([virtual, album], "/lib", "b", async (abs) => {
      calls.push(abs);
      return album;
    });
    expect(calls).toEqual([album.absPath]);
    expect(batchMoveMessage(outcome)).toBe("移动完成：成功 1 首，失败 1 首");
  });

  it.each([
    ["  ", " Album ", { artist: null, album: "Album" }, "已更新 1 首歌曲的元数据 (专辑: Album)"],
    ["Art", "", { artist: "Art", album: null }, "已更新 1 首歌曲的元数据 (艺术家: Art)"],
    ["Art", "Alb", { artist: "Art", album: "Alb" }, "已更新 1 首歌曲的元数据 (艺术家: Art, 专辑: Alb)"],
  ])("batch metadata %j %j", async (artist, album, sent, message) => {
    const tracks = [track("a.mp3"), track("b.mp3", { absPath: "" })];
    let args: unknown;
    const out = await runBatchMetadata(tracks, artist, album, async (a) => {
      args = a;
      return [tracks[0]];
    });
    expect(args).toEqual({ absPaths: ["/lib/a.mp3"], ...sent });
    expect(out.message).toBe(message);
  });
});
