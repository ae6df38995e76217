import { describe, expect, it } from "vitest";
import type { OnlineMetadataResult } from "../foundation/records";
import {
  allFields,
  editFromFields,
  editFromResult,
  fieldsFromTrack,
  parseTrackNumber,
  simplifiedResult,
  wouldChange,
  type FieldSelection,
} from "./metadataEdit";
import { plainTrack } from "../library/testTracks.testutil";

const track = plainTrack("song.mp3", {
  id: "t1",
  lastModified: 1,
  title: "Old",
  artist: "Band",
  trackNumber: 2,
  country: "中国",
});

const result: OnlineMetadataResult = {
  title: "New",
  artist: "Band",
  album: "Album",
  year: "2001",
  genre: null,
  trackNumber: 5,
  duration: 200,
  coverUrl: null,
  country: null,
  artistType: null,
  artistGender: null,
  source: "iTunes",
};

const only = (...on: (keyof FieldSelection)[]): FieldSelection => {
  const s = allFields(false);
  for (const f of on) s[f] = true;
  return s;
};

describe("parseTrackNumber", () => {
  it.each([
    ["7", 7],
    ["  12  ", 12],
    ["3b", 3],
    ["abc", null],
    ["0", null],
    ["", null],
    ["   ", null],
    ["-4", -4],
    ["+6", 6],
    ["007", 7],
    ["1/12", 1],
    ["b3", null],
  ])("%j gives %j", (text, want) => {
    expect(parseTrackNumber(text)).toBe(want);
  });
});

describe("the editor's edit record", () => {
  it("trims every field, keeps emptied ones empty and parses the track number", () => {
    const f = {
      ...fieldsFromTrack(track),
      title: "",
      artist: "  Band X ",
      trackNumber: " 3b",
      fileName: " renamed.mp3 ",
    };
    expect(editFromFields(track, f)).toEqual({
      trackId: "t1",
      absPath: "/lib/song.mp3",
      title: "",
      artist: "Band X",
      album: "",
      year: "",
      genre: "",
      trackNumber: 3,
      fileName: "renamed.mp3",
      country: "中国",
      artistType: "",
      artistGender: "",
      shown: {
        title: "Old",
        artist: "Band",
        album: "",
        year: "",
        genre: "",
        trackNumber: 2,
        fileName: "song.mp3",
        country: "中国",
        artistType: "",
        artistGender: "",
      },
    });
  });

  it("fills the fields from the track, absent values as empty texts", () => {
    expect(fieldsFromTrack(track)).toMatchObject({ title: "Old", album: "", trackNumber: "2", fileName: "song.mp3" });
  });
});

describe("the edit record of an online result", () => {
  const fields = fieldsFromTrack(track);
  it.each<[string, FieldSelection, Partial<OnlineMetadataResult>, Record<string, unknown>]>([
    ["every flag takes every non-empty value", allFields(true), {}, { title: "New", album: "Album", trackNumber: 5 }],
    ["an unticked field keeps the editor's", only("album"), {}, { title: "Old", album: "Album", trackNumber: 2 }],
    ["a blank value keeps the editor's", allFields(true), { title: "  " }, { title: "Old" }],
    ["a value is trimmed", allFields(true), { year: " 1999 " }, { year: "1999" }],
    ["no track number keeps the editor's", allFields(true), { trackNumber: null }, { trackNumber: 2 }],
    ["an absent country keeps the stored one", allFields(true), {}, { country: "中国" }],
    ["a found country replaces it", allFields(true), { country: "日本" }, { country: "日本" }],
  ])("%s", (_, selection, change, want) => {
    expect(editFromResult(track, fields, { ...result, ...change }, selection)).toMatchObject(want);
  });
});

describe("change detection", () => {
  const covered = { ...result, coverUrl: "http://x/c.jpg" };
  it.each<[string, Partial<OnlineMetadataResult>, FieldSelection, boolean, boolean]>([
    ["a ticked differing title", {}, only("title"), false, true],
    ["an equal artist", {}, only("artist"), false, false],
    ["an empty genre", {}, only("genre"), false, false],
    ["a ticked album the track lacks", {}, only("album"), false, true],
    ["a differing track number", {}, only("trackNumber"), false, true],
    ["an equal track number", { trackNumber: 2 }, only("trackNumber"), false, false],
    ["no track number", { trackNumber: null }, only("trackNumber"), false, false],
    ["a country equal to the track's still counts", { country: "中国" }, only("country"), false, true],
    ["an empty artist type", { artistType: "" }, only("artistType"), false, false],
    ["a loaded cover", {}, only("cover"), true, true],
    ["a cover not loaded", {}, only("cover"), false, false],
    ["nothing ticked", { country: "中国" }, allFields(false), true, false],
    ["only the cover ticked, none found", {}, only("cover"), false, false],
  ])("%s", (_, change, selection, coverLoaded, want) => {
    expect(wouldChange(track, { ...covered, ...change }, selection, coverLoaded)).toBe(want);
  });
});

describe("Traditional to Simplified", () => {
  it("converts title, artist and album only, untrimmed", () => {
    const converted = simplifiedResult({
      ...result,
      title: " 愛的夢 ",
      artist: "張學",
      album: "電影",
      genre: "華語",
      country: "臺灣",
    });
    expect(converted).toMatchObject({
      title: " 爱的梦 ",
      artist: "张学",
      album: "电影",
      genre: "華語",
      country: "臺灣",
    });
  });

  it("leaves an absent album absent", () => {
    expect(simplifiedResult({ ...result, album: null }).album).toBeNull();
  });
});
