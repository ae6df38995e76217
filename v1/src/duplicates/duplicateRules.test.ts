import { describe, expect, it } from "vitest";
import type { DuplicateGroup, TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { duplicateGroup } from "./duplicateGroup.testutil";
import {
  displayOrder,
  durationText,
  keepReason,
  metadataCompleteness,
  qualityBadge,
  qualityScore,
  reasonLabel,
  relationText,
  sizeText,
} from "./duplicateRules";
import { formatPlayTime } from "../player/trackDisplay";

const group = (tracks: TrackV2[], extra: Partial<DuplicateGroup> = {}) =>
  duplicateGroup(tracks, { groupId: "g", ...extra });

describe("quality score and badge", () => {
  it.each([
    ["FLAC", undefined, 100, "无损"],
    ["wav", 0, 100, "无损"],
    ["aiff", 64, 100, "无损"],
    ["mp3", 320, 90, "320k"],
    ["m4a", 256, 80, "256k"],
    ["mp3", 192, 70, "192k"],
    ["ogg", 128, 60, "128k"],
    ["opus", 96, 50, "低音质"],
    ["mp3", undefined, 50, "低音质"],
    [undefined, 500, 90, "320k"],
  ])("%s at %s kbps scores %i and shows %s", (format, bitrate, score, badge) => {
    expect(qualityScore({ format, bitrate })).toBe(score);
    expect(qualityBadge({ format, bitrate }).label).toBe(badge);
  });

  it.each([
    [{ title: "t", artist: "a", album: "b" }, 25],
    [{ title: "t" }, 10],
    [{ artist: "a", album: "b" }, 15],
    [{ title: "" }, 0],
  ])("completeness of %o is %i", (fields, points) => {
    expect(metadataCompleteness(fields)).toBe(points);
  });
});

describe("keep reason", () => {
  const t = (rel: string, extra: Partial<TrackV2>) => track(rel, { size: 1000, ...extra });
  it.each<[string, TrackV2, TrackV2[], string]>([
    ["alone", t("a.mp3", {}), [], "默认保留"],
    ["lossless over 320k", t("a.flac", { format: "flac" }), [t("b.mp3", { format: "mp3", bitrate: 320 })], "无损音质"],
    [
      "mp3 320",
      t("a.mp3", { format: "mp3", bitrate: 320 }),
      [t("b.mp3", { format: "mp3", bitrate: 128 })],
      "320kbps高音质",
    ],
    [
      "aac 256",
      t("a.aac", { format: "aac", bitrate: 256 }),
      [t("b.mp3", { format: "mp3", bitrate: 128 })],
      "256kbps音质",
    ],
    [
      "m4a 192",
      t("a.m4a", { format: "m4a", bitrate: 192 }),
      [t("b.mp3", { format: "mp3", bitrate: 128 })],
      "192kbps音质",
    ],
    [
      "mp3 below 192",
      t("a.mp3", { format: "mp3", bitrate: 160 }),
      [t("b.mp3", { format: "mp3", bitrate: 96 })],
      "音质更好",
    ],
    ["ogg", t("a.ogg", { format: "ogg", bitrate: 256 }), [t("b.mp3", { format: "mp3", bitrate: 128 })], "高效编码音质"],
    ["wma", t("a.wma", { format: "wma", bitrate: 320 }), [t("b.mp3", { format: "mp3", bitrate: 128 })], "音质更好"],
    ["larger", t("a.mp3", { size: 2000 }), [t("b.mp3", { size: 1000 })], "文件较大"],
    ["more complete", t("a.mp3", { title: "x", artist: "y", album: "z" }), [t("b.mp3", { title: "x" })], "信息更完整"],
    ["no advantage", t("a.mp3", { title: "x" }), [t("b.mp3", { title: "x" })], "音质、大小、元数据无优势，随机保留"],
    // Ogg at 96 kbps scores below an MP3 at 128 kbps: no quality reason for the Ogg file.
    [
      "ogg below mp3",
      t("a.ogg", { format: "ogg", bitrate: 96, size: 3000 }),
      [t("b.mp3", { format: "mp3", bitrate: 128 })],
      "文件较大",
    ],
  ])("%s", (_, kept, others, reason) => {
    expect(keepReason(kept, [kept, ...others])).toBe(reason);
  });
});

describe("relation text", () => {
  const a = track("A.mp3");
  const b = track("B.flac");
  const nameless = track("C.wav", { name: "" });
  it.each<[string, DuplicateGroup, number, string]>([
    ["group text without relations", group([a, b]), 0, "歌曲信息相同"],
    ["group text for an empty object", group([a, b], { fileRelations: {} }), 1, "歌曲信息相同"],
    [
      "group similarity",
      group([a, b], { reason: "fingerprintSimilar", similarity: 0.934 }),
      0,
      "声纹相似 · 声纹相似度93%",
    ],
    [
      "named relation with similarity",
      group([a, b], {
        reason: "fingerprintSimilar",
        similarity: 0.95,
        fileRelations: { "0": [{ otherFileIndex: 1, reason: "fingerprintSimilar", similarity: 0.934 }] },
      }),
      0,
      '与"B.flac": 声纹相似 · 声纹相似度93%',
    ],
    [
      "member without an entry",
      group([a, b], { fileRelations: { "0": [{ otherFileIndex: 1, reason: "fileHash", similarity: null }] } }),
      1,
      "歌曲信息相同",
    ],
    [
      "several relations, a nameless other",
      group([a, b, nameless], {
        fileRelations: {
          "0": [
            { otherFileIndex: 1, reason: "metadata", similarity: null },
            { otherFileIndex: 2, reason: "fileHash", similarity: 0 },
          ],
        },
      }),
      0,
      '与"B.flac": 歌曲信息相同；与"文件3": 文件指纹相同',
    ],
    ["unknown reason shows itself", group([a, b], { reason: "other" as never }), 0, "other"],
  ])("%s", (_, g, position, text) => {
    expect(relationText(g, position)).toBe(text);
  });

  it("labels every known reason", () => {
    expect(["fileHash", "acoustId", "metadata", "fileName", "fingerprintSimilar"].map(reasonLabel)).toEqual([
      "文件指纹相同",
      "声纹ID相同",
      "歌曲信息相同",
      "文件名相同",
      "声纹相似",
    ]);
  });
});

describe("display order and texts", () => {
  it.each([
    [3, 1, [1, 0, 2]],
    [3, 0, [0, 1, 2]],
    [2, 5, [0, 1]],
    [2, -1, [0, 1]],
  ])("%i tracks with best %i show as %o", (n, best, order) => {
    const tracks = Array.from({ length: n }, (_, i) => track(`${i}.mp3`));
    expect(displayOrder({ tracks, bestQualityIndex: best })).toEqual(order);
  });

  it.each([
    [undefined, "--:--", "0:00"],
    [0, "--:--", "0:00"],
    [-3, "--:--", "0:00"],
    [Number.NaN, "--:--", "0:00"],
    [Number.POSITIVE_INFINITY, "--:--", "0:00"],
    [59.9, "0:59", "0:59"],
    [125, "2:05", "2:05"],
  ])("duration %s reads %s (preview %s)", (seconds, text, preview) => {
    expect(durationText(seconds)).toBe(text);
    expect(formatPlayTime(seconds ?? Number.NaN)).toBe(preview);
  });

  it.each([
    [512, "0.5 KB"],
    [1_048_576, "1024.0 KB"],
    [1_048_577, "1.0 MB"],
    [5_500_000, "5.2 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});
