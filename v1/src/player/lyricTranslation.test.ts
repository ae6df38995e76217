import { describe, expect, it } from "vitest";
import { activeLineIndex, followedLineIndex, lineText, shownInMode } from "./lyricView";
import { hundredthsStamp, mergeBilingualLyric, translationSource } from "./lyricTranslation";

describe("translation source", () => {
  it.each([
    [12.996, "[00:13.00]"],
    [0, "[00:00.00]"],
    [62.5, "[01:02.50]"],
    [59.999, "[01:00.00]"],
    [6000.01, "[100:00.01]"],
  ])("stamp of %s s is %s", (s, stamp) => expect(hundredthsStamp(s)).toBe(stamp));

  it("sends only the lines that are not translations", () => {
    const lines = [
      { time: 1, text: "a" },
      { time: 1, text: "[译文]甲" },
      { time: 2.5, text: "b" },
    ];
    expect(translationSource(lines)).toBe("[00:01.00]a\n[00:02.50]b");
  });
});

describe("bilingual merge", () => {
  it("pairs lines by stamp, drops translation-only stamps and one leading mark", () => {
    const first = "[00:01.00]a\n[ti:x]\n[00:02.00]   \n[00:03.00]c";
    const translation = "[00:01.00][译文]甲\n[00:09.00]extra\n[00:03.00]丙";
    expect(mergeBilingualLyric(first, translation)).toBe(
      "[00:01.00]a\n[00:01.00][译文]甲\n[00:03.00]c\n[00:03.00][译文]丙",
    );
  });

  it("keeps every line of an unsynced lyric, paired in order", () => {
    const first = "[00:00.00]one\n[00:00.00]two\n[00:00.00]three";
    const translation = "[00:00.00]一\n[00:00.00]二";
    expect(mergeBilingualLyric(first, translation)).toBe(
      "[00:00.00]one\n[00:00.00][译文]一\n[00:00.00]two\n[00:00.00][译文]二\n[00:00.00]three",
    );
  });
});

describe("lyric lines", () => {
  const lines = [
    { time: 1, text: "a" },
    { time: 1, text: "[译文] 甲 " },
    { time: 3, text: "" },
    { time: 5, text: "c" },
  ];
  it.each([
    [0, 0],
    [1, 1],
    [2.9, 1],
    [3, 2],
    [100, 3],
  ])("at %s s the active line is %s", (t, i) => expect(activeLineIndex(lines, t)).toBe(i));

  it("shows, hides and follows by display mode", () => {
    expect(lines.map((l) => shownInMode(l, "original"))).toEqual([true, false, true, true]);
    expect(lines.map((l) => shownInMode(l, "translated"))).toEqual([false, true, false, false]);
    expect(lines.map(lineText)).toEqual(["a", "甲", "·", "c"]);
    expect(followedLineIndex(lines, 1, "original")).toBe(0);
    expect(followedLineIndex(lines, 0, "translated")).toBe(1);
    expect(followedLineIndex(lines, 3, "translated")).toBe(-1);
    expect(activeLineIndex([], 3)).toBe(-1);
  });
});
