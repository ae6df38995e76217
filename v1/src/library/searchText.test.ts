import { describe, expect, it } from "vitest";
import { track } from "./testTracks.testutil";
import {
  highlightParts,
  matchesSearch,
  matchingLyricLines,
  normalizeSearchText,
  shouldHighlight,
  simplifiedTraditionalPairs,
  traditionalToSimplified,
} from "./searchText";

describe("character table", () => {
  it("has 633 one-to-one pairs, 260 of them changing the character", () => {
    expect(simplifiedTraditionalPairs).toHaveLength(633);
    expect(simplifiedTraditionalPairs.every(([s, t]) => s.length === 1 && t.length === 1)).toBe(true);
    expect(new Set(simplifiedTraditionalPairs.map((p) => p[0])).size).toBe(633);
    expect(new Set(simplifiedTraditionalPairs.map((p) => p[1])).size).toBe(633);
    expect(simplifiedTraditionalPairs.filter(([s, t]) => s !== t)).toHaveLength(260);
    expect(traditionalToSimplified.size).toBe(633);
  });

  it.each([
    "爱愛",
    "发發",
    "干幹",
    "后後",
    "国國",
    "台臺",
    "云雲",
    "于於",
    "余餘",
    "才纔",
    "吃喫",
    "布佈",
    "苹蘋",
    "游遊",
    "只只",
    "的的",
  ])("holds the row %s", (row) => {
    expect(traditionalToSimplified.get(row[1])).toBe(row[0]);
  });
});

describe("normalizeSearchText", () => {
  it.each([
    ["愛國", "爱国"],
    ["  ABC Déf  ", "abc déf"],
    ["佈", "布"],
    ["布", "布"],
    ["乾", "乾"],
    ["\t\n", ""],
    ["後來 Love", "后来 love"],
  ])("%j -> %j", (input, out) => {
    expect(normalizeSearchText(input)).toBe(out);
  });
});

describe("matchesSearch", () => {
  const t = track("a/愛國.mp3", { title: "爱国", artist: "Some Artist", album: "Big Album", acoustId: "ac" });
  const plain = track("b/布.flac", { title: "布", id: "p" });
  const trad = track("b/佈.flac", { title: "佈", id: "q" });
  const stories = { ac: "A story about rain" };
  const lyrics = { [t.id]: "[00:01.00]落雨的晚上" };

  it.each([
    ["all", "愛國", t, true],
    ["title", "  爱国 ", t, true],
    ["artist", "SOME", t, true],
    ["all", "artist big", t, true],
    ["all", "artistbig", t, false],
    ["title", "布", trad, true],
    ["title", "佈", plain, true],
    ["fileName", "mp3", t, true],
    ["fileName", "mp3", plain, false],
    ["title", "mp3", t, false],
    ["story", "RAIN", t, true],
    ["all", "rain", t, true],
    ["lyric", "落雨", t, true],
    ["lyric", "落雨", plain, false],
    ["album", "   ", plain, true],
    ["album", "", plain, true],
    ["unknown-type", "nothing", plain, true],
  ])("type %s query %j", (type, query, tr, expected) => {
    expect(matchesSearch(tr, type, query, stories, lyrics)).toBe(expected);
  });
});

describe("matchingLyricLines", () => {
  const lyric = "[00:01.00]Hello World\r\n[1:02.00]hello again\n\n  [00:03]other  \n[00:04.123][00:05.12]hello twice";
  it.each([
    ["hello", ["[00:01.00]Hello World", "[1:02.00]hello again", "[00:04.123][00:05.12]hello twice"]],
    ["other", ["[00:03]other"]],
    ["00:01", []],
    ["1:02", ["[1:02.00]hello again"]],
    ["", []],
  ])("query %j", (q, lines) => {
    expect(matchingLyricLines(lyric, q)).toEqual(lines);
  });
  it("gives nothing for an empty lyric", () => {
    expect(matchingLyricLines("", "a")).toEqual([]);
  });
});

describe("shouldHighlight", () => {
  it.each([
    ["title", "all", "x", true],
    ["title", "title", "x", true],
    ["title", "artist", "x", false],
    ["title", "all", "", false],
  ])("%s under %s with %j", (field, type, q, out) => {
    expect(shouldHighlight(field, type, q)).toBe(out);
  });
});

const marks = (text: string, k: string) =>
  highlightParts(text, k)
    .map((p) => (p.match ? `[${p.text}]` : p.text))
    .join("");

describe("highlightParts", () => {
  it.each([
    ["Hello hello", "hello", "[Hello] [hello]"],
    ["aaa", "aa", "[aa]a"],
    ["爱國之歌", "國", "爱[國]之歌"],
    ["愛國", "爱国", "[愛國]"],
    ["no match", "zz", "no match"],
    ["text", "   ", "text"],
    ["", "a", ""],
    // Blanks at the ends of the text: the marks still land on the matching characters.
    ["  Love song  ", "song", "  Love [song]  "],
    ["\tab ab", "ab", "\t[ab] [ab]"],
    // Lower-casing that changes the length: "İ" lower-cases to two code units.
    ["İstanbul city", "city", "İstanbul [city]"],
    ["Aİb", "b", "Aİ[b]"],
    ["x😀y", "y", "x😀[y]"],
  ])("%j with %j", (text, keyword, out) => {
    expect(marks(text, keyword)).toBe(out);
  });
});
