import { describe, expect, it } from "vitest";
import {
  buildDirTree,
  folderOf,
  folderTotals,
  inFolder,
  moveTargetTree,
  NO_DIR,
  tracksInFolder,
  type DirNode,
} from "./dirTree";
import { track } from "./testTracks.testutil";

const shape = (nodes: DirNode[]): unknown =>
  nodes.map((n) => [n.path, n.name, n.count, ...(n.children.length ? [shape(n.children)] : [])]);

describe("buildDirTree", () => {
  it.each([
    ["empty", [], []],
    [
      "root files first, then locale order",
      [
        ["b", 1],
        ["", 2],
        ["a", 3],
        ["", 1],
      ],
      [
        [NO_DIR, "无目录", 3],
        ["a", "a", 3],
        ["b", "b", 1],
      ],
    ],
    [
      "a folder without own tracks sums its sub-folders",
      [
        ["x/y", 2],
        ["x/z/w", 4],
        ["x", 0],
      ],
      [
        [
          "x",
          "x",
          6,
          [
            ["x/y", "y", 2],
            ["x/z", "z", 4, [["x/z/w", "w", 4]]],
          ],
        ],
      ],
    ],
    [
      "own tracks plus children",
      [
        ["m", 1],
        ["m/n", 2],
      ],
      [["m", "m", 3, [["m/n", "n", 2]]]],
    ],
    ["empty segments dropped", [["/p//q/", 5]], [["p", "p", 5, [["p/q", "q", 5]]]]],
    [
      "numbers and case by locale",
      [
        ["B", 1],
        ["a", 1],
        ["C", 1],
      ],
      [
        ["a", "a", 1],
        ["B", "B", 1],
        ["C", "C", 1],
      ],
    ],
  ] as [string, [string, number][], unknown][])("%s", (_n, pairs, tree) => {
    expect(shape(buildDirTree(pairs))).toEqual(tree);
  });
});

describe("folders of tracks", () => {
  const tracks = [track("x.mp3"), track("ab/1.mp3"), track("ab/cd/2.mp3"), track("abc/3.mp3")];

  it.each([
    ["x.mp3", ""],
    ["ab/cd/2.mp3", "ab/cd"],
  ])("folderOf(%s)", (rel, folder) => {
    expect(folderOf(rel)).toBe(folder);
  });

  it.each([
    ["", ["x.mp3", "ab/1.mp3", "ab/cd/2.mp3", "abc/3.mp3"]],
    [NO_DIR, ["x.mp3"]],
    ["ab", ["ab/1.mp3", "ab/cd/2.mp3"]],
    ["ab/cd", ["ab/cd/2.mp3"]],
    ["a", []],
  ])("tracks in %j (sibling prefixes excluded)", (dir, rels) => {
    expect(tracksInFolder(tracks, dir).map((t) => t.relPath)).toEqual(rels);
    expect(tracks.filter((t) => inFolder(t, dir)).map((t) => t.relPath)).toEqual(rels);
  });

  it("totals each folder with everything below it, once", () => {
    const totals = folderTotals(tracks);
    expect(Object.fromEntries(totals)).toEqual({ "": 4, [NO_DIR]: 1, ab: 2, "ab/cd": 1, abc: 1 });
    // Totals agree with what a folder play queues.
    for (const [dir, n] of totals) expect(tracksInFolder(tracks, dir)).toHaveLength(n);
  });

  it("offers only sub-folders as move targets", () => {
    expect(shape(moveTargetTree(tracks))).toEqual([
      ["ab", "ab", 2, [["ab/cd", "cd", 1]]],
      ["abc", "abc", 1],
    ]);
  });
});
