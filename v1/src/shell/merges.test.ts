import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import {
  applySavedTrack,
  failureText,
  mergeBatchUpdated,
  mergeMovedTrack,
  mergeRenameResults,
  remapPlayerIds,
  removeFromPlayer,
  tracksFromCache,
  tracksFromScan,
} from "./merges";
import type { PlayerIds } from "./types";

function track(id: string, extra: Partial<TrackV2> = {}): TrackV2 {
  return {
    id,
    name: `${id}.mp3`,
    relPath: `${id}.mp3`,
    absPath: `/lib/${id}.mp3`,
    size: 1,
    lastModified: 1000,
    fileHash: `h-${id}`,
    acoustId: `a-${id}`,
    source: "scan",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  };
}

const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);

describe("records entering the list", () => {
  it.each([
    ["kept when present", { systemModifiedAt: 5 }, 5, 5],
    ["from lastModified", {}, 1000, 1000],
    ["scan results fall back to now", { lastModified: undefined as unknown as number }, undefined, 99],
  ])("systemModifiedAt %s", (_name, extra, fromCache, fromScan) => {
    const t = track("a", extra);
    expect(tracksFromCache([t])[0].systemModifiedAt).toBe(fromCache);
    expect(tracksFromScan([t], 99)[0].systemModifiedAt).toBe(fromScan);
  });
});

describe("edit merges", () => {
  it("a save removes the old and the new id and appends the saved record stamped now", () => {
    const list = [track("a"), track("b"), track("c")];
    const next = applySavedTrack(list, "a", track("c", { title: "new" }), 7);
    expect(ids(next)).toEqual(["b", "c"]);
    expect(next[1]).toMatchObject({ title: "new", systemModifiedAt: 7 });
    expect(ids(list)).toEqual(["a", "b", "c"]);
  });

  it("a move appends the merged record; audio facts stay from the old record", () => {
    const old = track("a", { duration: 180, format: "flac", bitrate: 900, title: "t" });
    (old as unknown as Record<string, unknown>).fingerprint = [1, 2];
    const moved = track("a2", { absPath: "/lib/x/a.mp3", duration: 1, format: "mp3", title: "t2" });
    const next = mergeMovedTrack([old, track("b")], "a", moved);
    expect(ids(next)).toEqual(["b", "a2"]);
    expect(next[1]).toMatchObject({
      absPath: "/lib/x/a.mp3",
      duration: 180,
      format: "flac",
      bitrate: 900,
      title: "t2",
    });
    expect((next[1] as unknown as Record<string, unknown>).fingerprint).toEqual([1, 2]);
    expect(mergeMovedTrack([track("b")], "zz", moved)).toEqual([track("b"), moved]);
  });

  it("a move from a record without bitrate does not take the moved record's bitrate", () => {
    const next = mergeMovedTrack([track("a")], "a", track("a", { bitrate: 320 }));
    expect("bitrate" in next[0]).toBe(false);
  });

  it("a batch edit merges by id in place, keeps acoustId and audio facts, ignores unknown ids", () => {
    const list = [track("a", { duration: 3 }), track("b")];
    const next = mergeBatchUpdated(list, [
      track("b", { artist: "X", acoustId: "changed" }),
      track("a", { artist: "Y", duration: 9 }),
      track("zz"),
    ]);
    expect(ids(next)).toEqual(["a", "b"]);
    expect(next[0]).toMatchObject({ artist: "Y", duration: 3 });
    expect(next[1]).toMatchObject({ artist: "X", acoustId: "a-b" });
  });

  it("a batch rename replaces records by path for successful results only", () => {
    const list = [track("a"), track("b"), track("c")];
    const next = mergeRenameResults(list, [
      { absPath: "/lib/a.mp3", success: true, track: track("a9") },
      { absPath: "/lib/b.mp3", success: false, track: track("b9") },
      { absPath: "/lib/c.mp3", success: true, track: null },
    ]);
    expect(ids(next)).toEqual(["b", "c", "a9"]);
  });
});

const player = (p: Partial<PlayerIds>): PlayerIds => ({
  currentId: null,
  isPlaying: false,
  playQueue: [],
  playHistory: [],
  playCountMap: {},
  lastPlayedMap: {},
  ...p,
});

describe("player ids", () => {
  it("a rename moves the current id, queue and history entries and the statistics", () => {
    const next = remapPlayerIds(
      player({
        currentId: "a",
        playQueue: ["b", "a"],
        playHistory: ["a", "b", "a"],
        playCountMap: { a: 3, b: 1 },
        lastPlayedMap: { b: 9 },
      }),
      "a",
      "n",
    );
    expect(next).toMatchObject({
      currentId: "n",
      playQueue: ["b", "n"],
      playHistory: ["n", "b", "n"],
      playCountMap: { n: 3, b: 1 },
      lastPlayedMap: { b: 9 },
    });
    expect("a" in next.playCountMap).toBe(false);
  });

  it.each([
    [
      "playing, last of three: the first plays",
      { currentId: "c", isPlaying: true, playQueue: ["a", "b", "c"] },
      "c",
      "a",
      true,
      ["a", "b"],
    ],
    [
      "playing, middle: the next one takes its place",
      { currentId: "b", isPlaying: true, playQueue: ["a", "b", "c"] },
      "b",
      "c",
      true,
      ["a", "c"],
    ],
    ["playing alone: nothing plays", { currentId: "a", isPlaying: true, playQueue: ["a"] }, "a", null, false, []],
    ["queued, not playing", { currentId: "a", isPlaying: true, playQueue: ["a", "b"] }, "b", "a", true, ["a"]],
  ] as const)("delete %s", (_n, p, deleted, current, playing, queue) => {
    const next = removeFromPlayer(player({ ...p, playQueue: [...p.playQueue], playHistory: ["x", deleted] }), deleted);
    expect(next.currentId).toBe(current);
    expect(next.isPlaying).toBe(playing);
    expect(next.playQueue).toEqual(queue);
    expect(next.playHistory).toEqual(["x"]);
  });
});

describe("failureText", () => {
  it.each([
    ["a text", "boom", "boom"],
    ["an error", new Error("bad"), "bad"],
    ["an object", { code: 1 }, '{"code":1}'],
    ["undefined", undefined, "undefined"],
  ])("%s", (_n, failure, text) => expect(failureText(failure)).toBe(text));
});
