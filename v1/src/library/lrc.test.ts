import { describe, expect, it } from "vitest";
import { decodeLyricBytes, lyricLinesFromText, lyricSidePath, parseLrc, parseLrcTime } from "./lrc";

const utf8 = (s: string) => new TextEncoder().encode(s);
// "中文你好" in GBK.
const GBK_ZHONGWEN_NIHAO = [0xd6, 0xd0, 0xce, 0xc4, 0xc4, 0xe3, 0xba, 0xc3];

function utf16(s: string, bigEndian: boolean): Uint8Array {
  const out = new Uint8Array(2 + s.length * 2);
  out.set(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    out[2 + 2 * i] = bigEndian ? c >> 8 : c & 0xff;
    out[3 + 2 * i] = bigEndian ? c & 0xff : c >> 8;
  }
  return out;
}

describe("decodeLyricBytes", () => {
  it.each([
    // Even byte counts: the GBK decoder reads these without an error and finds more characters.
    ["UTF-8 Chinese", utf8("[00:01]中文歌词"), "[00:01]中文歌词"],
    ["UTF-8 accented Latin", utf8("café"), "café"],
    ["UTF-8 holding U+FFFD itself", utf8("a\ufffd歌词"), "a\ufffd歌词"],
    ["UTF-8 with mark", new Uint8Array([0xef, 0xbb, 0xbf, ...utf8("歌词")]), "歌词"],
    ["UTF-16LE with mark", utf16("[00:01]歌词", false), "[00:01]歌词"],
    ["UTF-16BE with mark", utf16("歌词 ok", true), "歌词 ok"],
    [
      "GBK Chinese",
      new Uint8Array([0x5b, 0x30, 0x30, 0x3a, 0x30, 0x31, 0x5d, ...GBK_ZHONGWEN_NIHAO]),
      "[00:01]中文你好",
    ],
    ["plain ASCII (equal scores keep UTF-8)", utf8("[00:01]hello"), "[00:01]hello"],
    ["empty", new Uint8Array(), ""],
  ])("%s", (_n, bytes, text) => {
    expect(decodeLyricBytes(bytes)).toBe(text);
  });

  it("takes valid UTF-8 as UTF-8 even when its GBK reading has Chinese characters", () => {
    // "你好" in UTF-8 is E4 BD A0 E5 A5 BD; read as GBK it gives other characters and a broken byte.
    const bytes = utf8("你好");
    expect(new TextDecoder("gbk").decode(bytes)).not.toBe("你好");
    expect(decodeLyricBytes(bytes.buffer)).toBe("你好");
  });

  it.each([
    ["equal scores keep UTF-8", [0x41, 0xc3], "A\ufffd"],
    ["GBK scoring higher wins", [0x80, ...GBK_ZHONGWEN_NIHAO], "€中文你好"],
  ])("invalid UTF-8: %s", (_n, bytes, text) => {
    expect(decodeLyricBytes(new Uint8Array(bytes))).toBe(text);
  });
});

describe("parseLrcTime", () => {
  it.each([
    ["01:02.5", 62.5],
    ["1:2", 62],
    ["00:00.05", 0.05],
    ["00:01.123", 1.123],
    ["123:00", 7380],
    ["00:75", 75],
    ["00:12:34", null],
    ["1234:00", null],
    ["00:123", null],
    ["00:01.1234", null],
    ["00:01.", null],
    [":01", null],
  ])("%s", (stamp, seconds) => {
    const got = parseLrcTime(stamp);
    if (seconds === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(seconds, 9);
  });
});

describe("parseLrc", () => {
  it("reads stamps, tag lines, offsets and sorts stably", () => {
    const text = [
      "[ti:Title]",
      "[ar:Someone]",
      "[00:30.50]second",
      "[00:01.00][00:30.50]both   ",
      "[00:12:34]dropped",
      "[00:02]",
      "no stamp here",
      "[OFFSET:+250]  ",
      "[offset:-2000]",
      "[00:00.50] [00:09] spaced",
    ].join("\r\n");
    const { lines, offsetSeconds } = parseLrc(text);
    expect(offsetSeconds).toBe(-2);
    expect(lines).toEqual([
      { time: 0.5, text: "[00:09] spaced" },
      { time: 1, text: "both" },
      { time: 2, text: "" },
      { time: 30.5, text: "second" },
      { time: 30.5, text: "both" },
    ]);
  });

  it.each([
    ["\r alone", "[00:01]a\r[00:02]b", [1, 2]],
    ["three stamps", "[00:03][00:01][00:02]x", [1, 2, 3]],
  ])("%s", (_n, text, times) => {
    expect(parseLrc(text).lines.map((l) => l.time)).toEqual(times);
  });
});

describe("lyricLinesFromText", () => {
  it.each([
    ["offset 500 delays", "[offset:500]\n[00:01]a", [{ time: 1.5, text: "a" }]],
    [
      "offset -2000 stops at 0",
      "[offset:-2000]\n[00:01]a\n[00:05]b",
      [
        { time: 0, text: "a" },
        { time: 3, text: "b" },
      ],
    ],
    ["blank stamped lines dropped", "[00:01]\n[00:02]b", [{ time: 2, text: "b" }]],
    [
      "no stamps: unsynced",
      "  line one \n\nline two",
      [
        { time: 0, text: "line one" },
        { time: 0, text: "line two" },
      ],
    ],
    [
      "tag lines only: shown as text",
      "[ti:T]\n[ar:A]",
      [
        { time: 0, text: "[ti:T]" },
        { time: 0, text: "[ar:A]" },
      ],
    ],
  ])("%s", (_n, text, lines) => {
    expect(lyricLinesFromText(text)).toEqual(lines);
  });
});

describe("lyricSidePath", () => {
  it.each([
    ["/m/a/song.mp3", "/m/a/song.lrc"],
    ["/m/a.b/song", "/m/a.b/song.lrc"],
    ["C:\\m\\x.y\\song", "C:\\m\\x.y\\song.lrc"],
    ["/m/song.tar.flac", "/m/song.tar.lrc"],
    ["/m/song.", "/m/song..lrc"],
  ])("%s", (path, out) => {
    expect(lyricSidePath(path)).toBe(out);
  });
});
