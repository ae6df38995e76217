import { describe, expect, it } from "vitest";
import { mediaFileUrl, musicSchemeUrl } from "./media";

const WIN = "C:\\Music\\a b#1.mp3";
const WIN_ENC = "C%3A%5CMusic%5Ca%20b%231.mp3";

describe("mediaFileUrl", () => {
  it.each([
    ["http://127.0.0.1:40123/", WIN, `http://127.0.0.1:40123/music?path=${WIN_ENC}`],
    ["http://127.0.0.1:40123", WIN, `http://127.0.0.1:40123/music?path=${WIN_ENC}`],
    [
      "http://127.0.0.1:1/",
      "/home/u/Music/a b#1.mp3",
      "http://127.0.0.1:1/music?path=%2Fhome%2Fu%2FMusic%2Fa%20b%231.mp3",
    ],
    // Only letters, digits and - _ . ! ~ * ' ( ) stay as they are; the rest is UTF-8 escaped.
    ["http://h/", "/m/x-_.!~*'()+&=?%.flac", "http://h/music?path=%2Fm%2Fx-_.!~*'()%2B%26%3D%3F%25.flac"],
    ["http://h/", "/音乐/歌.lrc", "http://h/music?path=%2F%E9%9F%B3%E4%B9%90%2F%E6%AD%8C.lrc"],
  ])("base %s, path %s", (base, path, url) => {
    expect(mediaFileUrl(base, path)).toBe(url);
  });

  it.each([[""], [null], [undefined]])("without a base (%s) falls back to the music scheme", (base) => {
    expect(mediaFileUrl(base, WIN)).toBe(`music://localhost/?path=${WIN_ENC}`);
    expect(musicSchemeUrl("/a b")).toBe("music://localhost/?path=%2Fa%20b");
  });
});
