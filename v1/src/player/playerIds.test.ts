import { describe, expect, it } from "vitest";
import { remapPlayerIds, removeFromPlayer } from "./playerIds";
import type { PlayerIds } from "./playerState";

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
