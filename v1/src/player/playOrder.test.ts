import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import {
  appendToQueue,
  countStart,
  nextTrackId,
  previousTrackId,
  pushHistory,
  queueForPagePlay,
  type PlayMode,
} from "./playOrder";
import { formatPlayTime, trackDisplaySubtitle, trackDisplayTitle } from "./trackDisplay";
import { pastSpanEnd, seekTarget, shownCurrentTime, shownDuration } from "./trackTiming";

/** A random source that answers the given positions in turn. */
const draws = (...positions: number[]) => {
  let i = 0;
  return () => positions[i++ % positions.length];
};

describe("next and previous", () => {
  const cases: [string, PlayMode, string | null, string[], string | null, string | null][] = [
    ["no current track", "list", null, ["a", "b"], null, null],
    ["single keeps the current", "single", "b", ["a", "b", "c"], "b", "b"],
    ["single with an empty queue", "single", "b", [], "b", "b"],
    ["empty queue", "list", "a", [], null, null],
    ["list moves on", "list", "b", ["a", "b", "c"], "c", "a"],
    ["list wraps", "list", "c", ["a", "b", "c"], "a", "b"],
    ["list wraps backwards", "list", "a", ["a", "b", "c"], "b", "c"],
    ["current not queued", "list", "x", ["a", "b", "c"], "a", "c"],
    ["random with one entry that is current", "random", "a", ["a"], "a", "a"],
  ];
  it.each(cases)("%s", (_n, playMode, currentId, playQueue, next, prev) => {
    const input = { currentId, playMode, playQueue };
    expect(nextTrackId(input, draws(0))).toBe(next);
    expect(previousTrackId(input, draws(0))).toBe(prev);
  });

  it("random next draws again until it differs; random previous may repeat", () => {
    const input = { currentId: "b", playMode: "random" as const, playQueue: ["a", "b", "c"] };
    expect(nextTrackId(input, draws(1, 1, 2))).toBe("c");
    expect(previousTrackId(input, draws(1))).toBe("b");
  });
});

describe("queue and history", () => {
  it("a double click on the third of five rows inserts the rotated page after the queued current", () => {
    expect(queueForPagePlay(["q", "x", "r4", "z"], "x", "r3", ["r1", "r2", "r3", "r4", "r5"])).toEqual([
      "q",
      "x",
      "r3",
      "r5",
      "r1",
      "r2",
      "r4",
      "z",
    ]);
  });

  it("without a queued current the page goes in front; a track off the page does nothing", () => {
    expect(queueForPagePlay(["z"], null, "b", ["a", "b"])).toEqual(["b", "a", "z"]);
    expect(queueForPagePlay(["z"], "z2", "b", ["a", "b"])).toEqual(["b", "a", "z"]);
    expect(queueForPagePlay(["z"], null, "c", ["a", "b"])).toBeNull();
  });

  it("appending skips queued ids; the 101st history entry drops the oldest", () => {
    expect(appendToQueue(["a"], ["b", "a", "c", "b"])).toEqual(["a", "b", "c"]);
    const full = Array.from({ length: 100 }, (_, i) => `t${i}`);
    const next = pushHistory(full, "new");
    expect(next).toHaveLength(100);
    expect(next[0]).toBe("t1");
    expect(next[99]).toBe("new");
    expect(pushHistory(["a"], "a")).toEqual(["a", "a"]);
  });

  it("a counted start adds one and stamps the time", () => {
    expect(countStart({ a: 2 }, {}, "a", 5)).toEqual({ playCountMap: { a: 3 }, lastPlayedMap: { a: 5 } });
    expect(countStart({}, { b: 1 }, "c", 7)).toEqual({ playCountMap: { c: 1 }, lastPlayedMap: { b: 1, c: 7 } });
  });
});

describe("virtual track timing", () => {
  const span = { isVirtualTrack: true, startTime: 60, endTime: 120, duration: 60 } as const;
  const last = { isVirtualTrack: true, startTime: 60, duration: 40 } as const;
  const broken = { isVirtualTrack: true, startTime: 60, endTime: 60 } as const;
  const whole = { isVirtualTrack: false, startTime: 5, endTime: 10 } as const;

  it.each([
    ["span: shown time offset, never below 0", span, 90, 30, 300, 60],
    ["span before its start", span, 10, 0, 300, 60],
    ["last track without an end: its duration", last, 70, 10, 300, 40],
    ["end at the start: no usable end", broken, 70, 10, 300, 300],
    ["a whole file ignores the times", whole, 7, 7, 300, 300],
  ] as const)("%s", (_n, track, raw, shown, rawDuration, duration) => {
    expect(shownCurrentTime(track, raw)).toBe(shown);
    expect(shownDuration(track, rawDuration)).toBe(duration);
  });

  it("seeks and ends inside the span; a track without a usable end plays to the file's end", () => {
    expect(seekTarget(span, 30)).toBe(90);
    expect(seekTarget(whole, 30)).toBe(30);
    expect([119.9, 120, 121].map((t) => pastSpanEnd(span, t))).toEqual([false, true, true]);
    expect(pastSpanEnd(last, 1e6)).toBe(false);
    expect(pastSpanEnd(broken, 60)).toBe(false);
    expect(pastSpanEnd(whole, 11)).toBe(false);
  });
});

describe("display texts", () => {
  it.each([
    [187, "3:07"],
    [4500, "75:00"],
    [0, "0:00"],
    [59.99, "0:59"],
    [-1, "0:00"],
    [NaN, "0:00"],
    [Infinity, "0:00"],
  ])("formatPlayTime(%s) = %s", (s, text) => expect(formatPlayTime(s)).toBe(text));

  const t = (p: Partial<TrackV2>) => ({ name: "a.b.mp3", relPath: "x/a.b.mp3", ...p });
  it.each([
    [t({ title: "  T  " }), "T", "x/a.b.mp3"],
    [t({ title: " " }), "a.b", "x/a.b.mp3"],
    [t({ name: ".hidden" }), ".hidden", "x/a.b.mp3"],
    [t({ artist: "A" }), "a.b", "A · 未知专辑"],
    [t({ album: "B" }), "a.b", "未知艺术家 · B"],
  ])("title and subtitle %#", (track, title, subtitle) => {
    expect(trackDisplayTitle(track)).toBe(title);
    expect(trackDisplaySubtitle(track)).toBe(subtitle);
  });
});
