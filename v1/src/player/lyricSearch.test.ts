import { describe, expect, it } from "vitest";
import type { LyricCandidate } from "../foundation/records";
import { rankLyricCandidates, scoreLyricCandidate, toLyricPreview } from "./lyricSearch";

const cand = (p: Partial<LyricCandidate>): LyricCandidate => ({
  id: 1,
  name: "Song",
  trackName: "Song",
  artistName: "A",
  albumName: "",
  duration: 200,
  instrumental: false,
  plainLyrics: null,
  syncedLyrics: null,
  ...p,
});

describe("lyric candidate score", () => {
  it.each([
    ["Song", undefined, 100],
    ["Song (Live)", undefined, 50],
    ["My Song Remix", undefined, 50],
    ["So", undefined, 30],
    ["Other", undefined, 0],
    ["song", "a", 150],
    ["Song", "A B", 115],
    ["Song", "", 100],
  ])("%s with artist %s scores %s", (name, artist, score) => {
    expect(scoreLyricCandidate(cand({ name }), "Song", artist)).toBe(score);
  });

  it("synced lyrics add 20, plain ones 10", () => {
    expect(scoreLyricCandidate(cand({ syncedLyrics: "[00:01.00]x", plainLyrics: "x" }), "Song")).toBe(120);
    expect(scoreLyricCandidate(cand({ plainLyrics: "x" }), "Song")).toBe(110);
  });
});

describe("ranking", () => {
  it("keeps candidates within 10 s of the track, highest first, ties in command order", () => {
    const list = [
      cand({ id: 1, duration: 190, name: "Other" }),
      cand({ id: 2, duration: 210 }),
      cand({ id: 3, duration: 211 }),
      cand({ id: 4, duration: 200 }),
    ];
    expect(rankLyricCandidates(list, "Song", undefined, 200).map((c) => c.id)).toEqual([2, 4, 1]);
    expect(rankLyricCandidates(list, "Song", undefined, undefined).map((c) => c.id)).toEqual([2, 3, 4, 1]);
  });
});

describe("preview lyric", () => {
  it("takes synced lines with their offset, else plain lines at 0", () => {
    const synced = toLyricPreview(
      cand({ id: 7, syncedLyrics: "[offset:-2000]\n[00:01.00]a\n[00:05.00]", plainLyrics: "p" }),
    );
    expect(synced).toMatchObject({
      id: "lrclib-7",
      rawText: "[offset:-2000]\n[00:01.00]a\n[00:05.00]",
      hasSynced: true,
    });
    expect(synced.lines).toEqual([
      { time: 0, text: "a" },
      { time: 3, text: "" },
    ]);
    const plain = toLyricPreview(cand({ plainLyrics: " one \n\n two" }));
    expect(plain.lines).toEqual([
      { time: 0, text: "one" },
      { time: 0, text: "two" },
    ]);
    expect(plain.rawText).toBe(" one \n\n two");
    expect(plain.hasSynced).toBe(false);
  });
});
