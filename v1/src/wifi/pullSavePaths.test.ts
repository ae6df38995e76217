import { describe, expect, it } from "vitest";
import { PullSavePaths, fromMobileFolder, lyricBesideSong, numberedName, phoneFileName } from "./pullSavePaths";

const entry = (relPath: string) => ({ relPath, kind: relPath.endsWith(".lrc") ? "lyric" : "audio" });

describe("pull save paths", () => {
  it.each([
    ["/lib", "/lib/_from_mobile/"],
    ["/lib/", "/lib/_from_mobile/"],
    ["/lib//", "/lib/_from_mobile/"],
    ["/lib\\", "/lib/_from_mobile/"],
  ])("root %s pulls into %s", (root, folder) => expect(fromMobileFolder(root)).toBe(folder));

  it.each([
    ["a.mp3", 1, "a.mp3"],
    ["a.mp3", 2, "a (2).mp3"],
    ["a.b.flac", 3, "a.b (3).flac"],
    ["noext", 2, "noext (2)"],
    [".hidden", 2, ".hidden (2)"],
  ])("%s used the %i. time is %s", (name, k, want) => expect(numberedName(name, k)).toBe(want));

  it.each([
    ["Music/a.mp3", "a.mp3"],
    ["Music\\sub\\b.mp3", "b.mp3"],
    ["plain.mp3", "plain.mp3"],
    ["Music/", null],
    ["Music/.", null],
    ["..", null],
    ["a\\..", null],
  ])("phone path %s is saved as %s", (relPath, name) => expect(phoneFileName(relPath)).toBe(name));

  it("files sharing a name get numbered paths; a lyric follows its song's name", () => {
    const paths = new PullSavePaths("/lib/");
    const got = [
      "x/a.mp3",
      "y/a.mp3",
      "z/A.mp3",
      "w/a.mp3",
      "x/a.lrc",
      "y/a.lrc",
      "v/a.lrc",
      "y/b.mp3",
      "_data/library.json",
    ].map((p) => paths.take(entry(p)));
    expect(got).toEqual([
      "/lib/_from_mobile/a.mp3",
      "/lib/_from_mobile/a (2).mp3",
      "/lib/_from_mobile/A.mp3",
      "/lib/_from_mobile/a (3).mp3",
      "/lib/_from_mobile/a.lrc",
      "/lib/_from_mobile/a (2).lrc",
      "/lib/_from_mobile/a (3).lrc",
      "/lib/_from_mobile/b.mp3",
      "/lib/_from_mobile/library.json",
    ]);
    expect(paths.take(entry("q/"))).toBeNull();
  });

  it("a name given back is free again, and its song no longer leads its lyric", () => {
    const paths = new PullSavePaths("/lib");
    const first = paths.take(entry("x/a.mp3"))!;
    paths.release(entry("x/a.mp3"), first);
    expect(paths.take(entry("y/a.mp3"))).toBe("/lib/_from_mobile/a.mp3");
    expect(paths.take(entry("x/a.lrc"))).toBe("/lib/_from_mobile/a.lrc");
  });

  it.each([
    ["/lib/Old/Song.flac", "/lib/Old/Song.lrc"],
    ["/lib/Old/a.b.mp3", "/lib/Old/a.b.lrc"],
    ["/lib/Odd\\name.mp3", "/lib/Odd\\name.lrc"],
  ])("a lyric beside %s is %s", (existing, want) => expect(lyricBesideSong(existing)).toBe(want));
});
