import { describe, expect, it } from "vitest";
import type { LibraryStateV2, TrackV2, WifiLibraryFile } from "../foundation/records";
import {
  fileStem,
  folderPairs,
  formatSize,
  isLyricFile,
  isStateFile,
  lyricStem,
  orderedTags,
  toggleFilterTag,
  toggleFilterUntagged,
  pageOfRows,
  phoneNameSet,
  selectedItems,
  syncAllSummary,
  trackLookup,
  visibleFiles,
  type VisibleOptions,
} from "./wifiFiles";
import { unfilteredOptions, wifiFile as file } from "./wifiFiles.testutil";
import { plainTrack } from "../library/testTracks.testutil";

const track = (relPath: string, over: Partial<TrackV2> = {}) => plainTrack(relPath, { size: 10, ...over });

const state: LibraryStateV2 = {
  version: 2,
  tagGroups: [
    {
      id: "g",
      name: "风格",
      order: 0,
      color: "#3366ff",
      tags: [
        { id: "rock", groupId: "g", name: "摇滚" },
        { id: "calm", groupId: "g", name: "安静" },
      ],
    },
  ],
  audioAssignments: { "id-a/rock.mp3": ["rock"], "id-a/both.mp3": ["rock", "calm"] },
  trackStories: { "id-b/told.mp3": "雨夜的故事" },
};

const files = [
  file("a/rock.mp3"),
  file("a/rock.lrc"),
  file("a/both.mp3", { title: "Both Title" }),
  file("a/bare.mp3"),
  file("b/told.mp3"),
  file("b/sub/deep.flac", { artist: "深处歌手" }),
  file("top.mp3"),
  file("phone-only.mp3"),
  file("_data/library.json"),
  file("_data/velmora.tags.v2.json"),
];
const tracks = [
  track("a/rock.mp3", { title: "摇滚歌" }),
  track("a/both.mp3"),
  track("a/bare.mp3", { album: "空专辑" }),
  track("b/told.mp3"),
  track("b/sub/deep.flac"),
  track("top.mp3"),
];

const base = unfilteredOptions(state, tracks);

const paths = (list: readonly WifiLibraryFile[]) => list.map((f) => f.relPath);
const tags = (ids: string[], untagged = false) => ({ tagIds: new Set(ids), untagged });

describe("file kinds and stems", () => {
  it.each([
    ["_data/library.json", "audio", true, false],
    ["x/state.bin", "state", true, false],
    ["a/b.lrc", "audio", false, true],
    ["a/b.LRC", "lyric", false, true],
    ["a/b.mp3", "audio", false, false],
  ])("%s (%s): state %s, lyric %s", (relPath, kind, stateFile, lyric) => {
    expect(isStateFile({ relPath, kind })).toBe(stateFile);
    expect(isLyricFile({ relPath, kind })).toBe(lyric);
  });

  it.each([
    ["a/b.mp3", "a/b"],
    ["a/b.c.flac", "a/b.c"],
    ["a.b/c", "a.b/c"],
    ["noext", "noext"],
  ])("fileStem(%s) = %s", (relPath, stem) => expect(fileStem(relPath)).toBe(stem));

  it.each([
    ["a/b.lrc", "a/b"],
    ["a/b.mp3.lrc", "a/b.mp3"],
    ["a/B.LRC", "a/B"],
  ])("lyricStem(%s) = %s", (relPath, stem) => expect(lyricStem(relPath)).toBe(stem));

  it("phone names are lower-cased last components, either separator", () => {
    expect([...phoneNameSet([file("Music\\A.MP3"), file("x/y/b.flac"), file("c.ogg")])]).toEqual([
      "a.mp3",
      "b.flac",
      "c.ogg",
    ]);
  });
});

describe("visible list", () => {
  it.each<[string, Partial<VisibleOptions>, string[]]>([
    ["everything, by name", {}, paths(files).sort(new Intl.Collator().compare)],
    [
      "state files left out without the flag",
      { tagFiles: false },
      paths(files)
        .filter((p) => !p.startsWith("_data"))
        .sort(new Intl.Collator().compare),
    ],
    [
      "a folder keeps its subfolders, lyric and state files",
      { folder: "b", tagFiles: false },
      ["a/rock.lrc", "b/sub/deep.flac", "b/told.mp3"],
    ],
    [
      "title search through the library track",
      { searchField: "title", searchText: "摇滚", tagFiles: false },
      ["a/rock.lrc", "a/rock.mp3"],
    ],
    [
      "title search through the file's own title",
      { searchField: "title", searchText: "both t" },
      ["_data/library.json", "_data/velmora.tags.v2.json", "a/both.mp3", "a/rock.lrc"],
    ],
    [
      "file name search on relPath",
      { searchField: "fileName", searchText: "TOP", tagFiles: false },
      ["a/rock.lrc", "top.mp3"],
    ],
    ["story search", { searchField: "story", searchText: "雨夜", tagFiles: false }, ["a/rock.lrc", "b/told.mp3"]],
    [
      "all fields: album of the track, artist of the file",
      { searchText: "空专辑", tagFiles: false },
      ["a/bare.mp3", "a/rock.lrc"],
    ],
    ["all fields: the file's artist", { searchText: "深处", tagFiles: false }, ["a/rock.lrc", "b/sub/deep.flac"]],
    [
      "untagged: tracks without tags and files without a track",
      { tagFilter: tags([], true), tagFiles: false },
      ["a/bare.mp3", "a/rock.lrc", "b/sub/deep.flac", "b/told.mp3", "phone-only.mp3", "top.mp3"],
    ],
    ["all chosen tags", { tagFilter: tags(["rock", "calm"]), tagFiles: false }, ["a/both.mp3", "a/rock.lrc"]],
    ["one chosen tag", { tagFilter: tags(["rock"]), tagFiles: false }, ["a/both.mp3", "a/rock.lrc", "a/rock.mp3"]],
    [
      "chosen tags or untagged",
      { tagFilter: tags(["calm"], true), tagFiles: false },
      ["a/bare.mp3", "a/both.mp3", "a/rock.lrc", "b/sub/deep.flac", "b/told.mp3", "phone-only.mp3", "top.mp3"],
    ],
    [
      "no tag state: no tag filtering",
      { tagFilter: tags(["calm"]), tagState: null, folder: "a", tagFiles: false },
      ["a/bare.mp3", "a/both.mp3", "a/rock.lrc", "a/rock.mp3"],
    ],
  ])("%s", (_, over, want) => {
    const got = paths(visibleFiles(files, { ...base, ...over }));
    expect([...got].sort()).toEqual([...want].sort());
    if (!over.searchText && !over.folder && !over.tagFilter) expect(got).toEqual(want);
  });

  it.each<[VisibleOptions["sortKey"], VisibleOptions["order"], string[]]>([
    ["size", "asc", ["b.mp3", "c.mp3", "a.mp3"]],
    ["size", "desc", ["a.mp3", "c.mp3", "b.mp3"]],
    ["lastModified", "asc", ["c.mp3", "a.mp3", "b.mp3"]],
    ["name", "desc", ["c.mp3", "b.mp3", "a.mp3"]],
  ])("sorted by %s %s", (sortKey, order, want) => {
    const list = [
      file("a.mp3", { size: 30, lastModified: 2 }),
      file("b.mp3", { size: 10, lastModified: 3 }),
      file("c.mp3", { size: 20, lastModified: 1 }),
    ];
    expect(paths(visibleFiles(list, { ...base, sortKey, order }))).toEqual(want);
  });
});

describe("rows and pages", () => {
  const many = Array.from({ length: 450 }, (_, i) => file(`m/${String(i).padStart(3, "0")}.mp3`));
  it.each([
    [1, 1, 200, "m/000.mp3"],
    [3, 3, 50, "m/400.mp3"],
    [9, 3, 50, "m/400.mp3"],
    [0, 1, 200, "m/000.mp3"],
  ])("page %i shows page %i with %i rows", (asked, page, count, first) => {
    const got = pageOfRows([...many, file("m/000.lrc"), file("_data/library.json")], asked);
    expect([got.page, got.pages, got.total, got.rows.length, got.rows[0].relPath]).toEqual([
      page,
      3,
      450,
      count,
      first,
    ]);
  });

  it("an empty list still has one page", () => {
    expect(pageOfRows([], 4)).toMatchObject({ page: 1, pages: 1, total: 0, rows: [] });
  });
});

describe("what a run sends", () => {
  it("the selection: passing songs, then their lyrics, then state files with the flag", () => {
    const visible = visibleFiles(files, { ...base, folder: "a" });
    const selection = new Set(["a/rock.mp3", "b/told.mp3", "a/rock.lrc"]);
    expect(paths(selectedItems(visible, selection, true))).toEqual([
      "a/rock.mp3",
      "a/rock.lrc",
      "_data/library.json",
      "_data/velmora.tags.v2.json",
    ]);
    expect(paths(selectedItems(visible, selection, false))).toEqual(["a/rock.mp3", "a/rock.lrc"]);
  });

  it.each([
    ["push", true, 7, 1, 2, 100],
    ["push", false, 7, 1, 0, 80],
    ["pull", true, 2, 1, 2, 50],
  ] as const)("everything in %s (state files %s)", (direction, flag, songs, lyrics, states, bytes) => {
    const manifest = [file("a/rock.mp3"), file("x.mp3")];
    const summary = syncAllSummary(direction, files, manifest, flag);
    expect([summary.songs.length, summary.lyrics.length, summary.states.length, summary.bytes]).toEqual([
      songs,
      lyrics,
      states,
      bytes,
    ]);
  });

  it("the folder tree counts scanned library tracks in push, song files otherwise", () => {
    const withCue = [...tracks, track("a/album.flac#track1", { source: "cue" })];
    expect(new Map(folderPairs("push", withCue, files))).toEqual(
      new Map([
        ["a", 2 + 1],
        ["b", 1],
        ["b/sub", 1],
        ["", 1],
      ]),
    );
    expect(new Map(folderPairs("pull", tracks, [file("p/x.mp3"), file("p/x.lrc"), file("y.mp3")]))).toEqual(
      new Map([
        ["p", 1],
        ["", 1],
      ]),
    );
    expect(folderPairs("push", [], [file("p/x.mp3")])).toEqual([["p", 1]]);
  });
});

describe("size text", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 4, "3.0 TB"],
    [2048 * 1024 ** 4, "2048.0 TB"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
  ])("%d bytes are %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe("row tags", () => {
  it("are ordered by group order, then tag order; grey without a colour", () => {
    const doc: LibraryStateV2 = {
      version: 2,
      tagGroups: [
        {
          id: "g2",
          name: "二",
          order: 2,
          color: "#000000",
          tags: [{ id: "z", groupId: "g2", name: "Z", color: "#112233" }],
        },
        {
          id: "g1",
          name: "一",
          order: 1,
          color: "#000000",
          tags: [
            { id: "b", groupId: "g1", name: "B" },
            { id: "a", groupId: "g1", name: "A", color: "#445566" },
          ],
        },
      ],
      audioAssignments: { k: ["z", "a", "b", "gone"] },
    };
    const t = track("x.mp3", { acoustId: "k" });
    expect(orderedTags(doc, t)).toEqual([
      { id: "b", name: "B", color: "#6b7280" },
      { id: "a", name: "A", color: "#445566" },
      { id: "z", name: "Z", color: "#112233" },
    ]);
    expect(orderedTags(null, t)).toEqual([]);
    expect(orderedTags(doc, undefined)).toEqual([]);
  });
});

describe("tag filter toggles", () => {
  const f = (ids: string[], untagged: boolean) => ({ tagIds: new Set(ids), untagged });
  const show = (x: { tagIds: ReadonlySet<string>; untagged: boolean }) => [[...x.tagIds], x.untagged];
  it.each([
    ["choosing a tag turns untagged off", toggleFilterTag(f([], true), "a"), [["a"], false]],
    ["removing a tag keeps untagged", toggleFilterTag(f(["a", "b"], true), "a"), [["b"], true]],
    ["untagged on clears the tags", toggleFilterUntagged(f(["a"], false)), [[], true]],
    ["untagged off keeps the tags", toggleFilterUntagged(f(["a"], true)), [["a"], false]],
  ])("%s", (_, got, want) => expect(show(got)).toEqual(want));
});

describe("search over a list searched before", () => {
  it("follows a changed story, field and library", () => {
    const search = (o: Partial<VisibleOptions>) =>
      paths(visibleFiles(files, { ...base, tagFiles: false, searchText: "新故事", ...o })).filter(
        (p) => !p.endsWith(".lrc"),
      );
    expect(search({ searchField: "story" })).toEqual([]);
    const told = { ...state, trackStories: { "id-top.mp3": "新故事" } };
    expect(search({ searchField: "story", tagState: told })).toEqual(["top.mp3"]);
    expect(search({ searchField: "fileName", tagState: told })).toEqual([]);
    const retitled = trackLookup([track("b/told.mp3", { title: "新故事集" })]);
    expect(search({ searchField: "title", tagState: told, lookup: retitled })).toEqual(["b/told.mp3"]);
  });
});
