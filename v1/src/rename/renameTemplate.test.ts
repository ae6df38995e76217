import { describe, expect, it } from "vitest";
import type { TrackV2 } from "../foundation/records";
import {
  buildRenamePreview,
  fillRenameTemplate,
  sanitizeFileStem,
  splitFileName,
  templateFields,
} from "./renameTemplate";

describe("stem cleaning", () => {
  it.each([
    ["AC/DC: Live?", "AC_DC_ Live"],
    ["  a   b  ", "a b"],
    ["- x -", "x"],
    ["x-y", "x-y"],
    ["a -b", "a - b"],
    ["Al -  - T", "Al - - T"],
    [" - 示例歌曲", "示例歌曲"],
    ['a<b>c"d|e*f', "a_b_c_d_e_f"],
    ["a\u3000\u3000b", "a b"],
  ])("%j cleans to %j", (input, stem) => expect(sanitizeFileStem(input)).toBe(stem));
});

describe("template filling", () => {
  it("takes each field once, in order, and leaves other braces", () => {
    expect(templateFields("{title} {x} {artist} {title}")).toEqual(["title", "artist"]);
    expect(fillRenameTemplate("{x} {title}", { title: "T" }).newStem).toBe("{x} T");
  });

  it.each([
    ["{artist} - {title}", { title: "示例歌曲" }, "示例歌曲", ["艺术家为空"]],
    [
      "{artist} - {title}",
      { title: "T", artist: "Various Artists" },
      "Various Artists - T",
      ['艺术家为无效占位符"Various Artists"'],
    ],
    ["{artist} - {title}", { title: "T", artist: "  " }, "T", ['艺术家为无效占位符"  "']],
    ["{artist} - {title}", { title: "T", artist: "VA " }, "VA - T", ['艺术家为无效占位符"VA "']],
    ["{album} - {track_number} - {title}", { album: "A", title: "T", trackNumber: 7 }, "A - 07 - T", []],
    ["{album} - {track_number} - {title}", { album: "A", title: "T" }, "A - - T", ["音轨号为空"]],
    ["[{year}] {artist} - {title}", { year: "2003", artist: "S", title: "T", trackNumber: 123 }, "[2003] S - T", []],
  ])("%s for %j", (template, track, stem, reasons) => {
    const { newStem, missingFields } = fillRenameTemplate(template, track);
    expect(newStem).toBe(stem);
    expect(missingFields.map((m) => m.reason)).toEqual(reasons);
  });
});

describe("preview", () => {
  const t = (id: string, p: Partial<TrackV2>): TrackV2 =>
    ({ id, name: `${id}.mp3`, absPath: `/m/${id}.mp3`, isVirtualTrack: false, ...p }) as TrackV2;

  it("sorts tracks into matched, renamable and incomplete; virtual and pathless tracks are left out", () => {
    const preview = buildRenamePreview(
      [
        t("A - T", { artist: "A", title: "T" }),
        t("x", { artist: "A", title: "T" }),
        t("y", { title: "T" }),
        t("T", { title: "T" }),
        t("v", { artist: "A", title: "T", isVirtualTrack: true }),
        t("p", { artist: "A", title: "T", absPath: "" }),
      ],
      "{artist} - {title}",
    );
    expect(preview.map((e) => [e.track.id, e.category])).toEqual([
      ["A - T", "matched"],
      ["x", "renamable"],
      ["y", "incomplete"],
      ["T", "matched"],
    ]);
  });

  it("splits names at the last dot after the first character", () => {
    expect(splitFileName(".hidden")).toEqual({ stem: ".hidden", extension: "" });
    expect(splitFileName("a.b.flac")).toEqual({ stem: "a.b", extension: "flac" });
    expect(splitFileName("noext")).toEqual({ stem: "noext", extension: "" });
  });
});
