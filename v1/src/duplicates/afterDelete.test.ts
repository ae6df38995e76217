import { describe, expect, it } from "vitest";
import type { DuplicateCheckResult, TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { duplicateGroup } from "./duplicateGroup.testutil";
import { bestCopyIndex, deletedPaths, mergeDeletedTags, tagMergeRan, withoutDeleted } from "./afterDelete";

const [p, q, r] = ["/lib/p.mp3", "/lib/q.mp3", "/lib/r.flac"];

describe("files gone after a deletion", () => {
  it.each<[string, string | undefined, string[]]>([
    ["success", undefined, [p, q, r]],
    ["one failed move", `部分文件删除失败:\n${q}: 删除失败 - busy`, [p, r]],
    ["a missing file counts as gone", `部分文件删除失败:\n${p}: 文件不存在`, [p, q, r]],
    ["a lyric failure leaves the audio gone", `部分文件删除失败:\n/lib/p.lrc: 删除失败 - busy`, [p, q, r]],
    ["a failed tag save only", "部分文件删除失败:\n标签合并保存失败: disk full", [p, q, r]],
    ["another failure moved nothing", "missing field `absPaths`", []],
  ])("%s", (_, failure, gone) => {
    expect(deletedPaths([p, q, r], failure)).toEqual(gone);
  });

  it.each([
    [undefined, true],
    ["部分文件删除失败:\nx: 文件不存在", true],
    ["invalid type: null, expected a string", false],
  ])("tag merge ran for %s: %s", (failure, ran) => {
    expect(tagMergeRan(failure)).toBe(ran);
  });
});

describe("groups after a deletion", () => {
  const t = (path: string, extra: Partial<TrackV2> = {}) => ({ ...track(path.slice(5), extra), absPath: path });
  const g = duplicateGroup;
  const four = [
    t("/lib/a.mp3", { format: "mp3", bitrate: 128, size: 10 }),
    t("/lib/b.flac", { format: "flac", size: 50 }),
    t("/lib/c.wav", { format: "wav", size: 60 }),
    t("/lib/d.wav", { format: "wav", size: 60 }),
  ];
  const rel = (other: number, reason: "metadata" | "fileHash" = "metadata") => ({
    otherFileIndex: other,
    reason,
    similarity: null,
  });
  const big = g(four, {
    bestQualityIndex: 3,
    fileRelations: {
      "0": [rel(1), rel(2), rel(3)],
      "1": [rel(0), rel(2), rel(3)],
      "2": [rel(0), rel(1), rel(3, "fileHash")],
      "3": [rel(0), rel(1), rel(2, "fileHash")],
    },
  });
  const pair = g([t("/lib/x.mp3"), t("/lib/y.mp3")], { dupType: "certain", reason: "fileHash" });
  const result: DuplicateCheckResult = { certainGroups: [pair], possibleGroups: [big] };

  it("drops a group left with one track and keeps the recommended copy by its path", () => {
    const next = withoutDeleted(result, ["/lib/a.mp3", "/lib/y.mp3"]);
    expect(next.certainGroups).toEqual([]);
    const [left] = next.possibleGroups;
    expect(left.tracks.map((x) => x.absPath)).toEqual(["/lib/b.flac", "/lib/c.wav", "/lib/d.wav"]);
    expect(left.bestQualityIndex).toBe(2);
    expect(left.fileRelations).toEqual({
      "0": [rel(1), rel(2)],
      "1": [rel(0), rel(2, "fileHash")],
      "2": [rel(0), rel(1, "fileHash")],
    });
  });

  it("chooses a new recommended copy when the recommended one is deleted", () => {
    const [left] = withoutDeleted(result, ["/lib/d.wav"]).possibleGroups;
    expect(left.tracks[left.bestQualityIndex].absPath).toBe("/lib/c.wav");
  });

  it("leaves relations out when none is left", () => {
    const three = g(four.slice(0, 3), { fileRelations: { "0": [rel(1)], "1": [rel(0)] } });
    const [left] = withoutDeleted({ certainGroups: [], possibleGroups: [three] }, ["/lib/b.flac"]).possibleGroups;
    expect(left.fileRelations).toBeUndefined();
    expect(left.tracks).toHaveLength(2);
  });

  it("keeps the result as it is when nothing was deleted", () => {
    expect(withoutDeleted(result, [])).toBe(result);
  });

  it.each<[string, Partial<TrackV2>[], number]>([
    [
      "quality first",
      [
        { format: "flac", size: 1 },
        { format: "mp3", bitrate: 320, size: 9 },
      ],
      0,
    ],
    ["then size", [{ size: 9 }, { size: 1 }], 0],
    [
      "then completeness",
      [
        { size: 1, title: "t", artist: "a" },
        { size: 1, title: "t" },
      ],
      0,
    ],
    ["a full tie goes to the later copy", [{ size: 1 }, { size: 1 }, { size: 1 }], 2],
  ])("best copy: %s", (_, fields, best) => {
    expect(bestCopyIndex(fields.map((f, i) => t(`/lib/${i}.mp3`, f)))).toBe(best);
  });
});

describe("tag merge applied to the page's document", () => {
  const tracks = [
    { absPath: "/lib/del.mp3", acoustId: "kd" },
    { absPath: "/lib/del.mp3", acoustId: "other" },
    { absPath: "/lib/del2.mp3", acoustId: "kd2" },
    { absPath: "/lib/keep.flac", acoustId: "kk" },
  ];
  const doc = (audioAssignments: Record<string, string[]>) => ({
    audioAssignments,
    trackStories: { kd: "story" },
  });

  it.each<[string, Record<string, string[]>, Record<string, string>, Record<string, string[]>]>([
    [
      "missing tags appended, repeats dropped, deleted key removed",
      { kk: ["a"], kd: ["b", "a", "b"] },
      { "/lib/del.mp3": "kk" },
      { kk: ["a", "b"] },
    ],
    ["kept key created", { kd: ["b"] }, { "/lib/del.mp3": "kk" }, { kk: ["b"] }],
    ["nothing to merge leaves no empty entry", { x: ["c"] }, { "/lib/del.mp3": "kk" }, { x: ["c"] }],
    [
      "two copies feed one key",
      { kd: ["b"], kd2: ["c"] },
      { "/lib/del.mp3": "kk", "/lib/del2.mp3": "kk" },
      { kk: ["b", "c"] },
    ],
    ["same key kept", { kd: ["b"] }, { "/lib/del.mp3": "kd" }, { kd: ["b"] }],
    ["a path without a record changes nothing", { kd: ["b"] }, { "/lib/none.mp3": "kk" }, { kd: ["b"] }],
  ])("%s", (_, before, map, after) => {
    const merged = mergeDeletedTags(doc(before), map, tracks);
    expect(merged.audioAssignments).toEqual(after);
    expect(merged.trackStories).toEqual({ kd: "story" });
  });

  it("keeps the document itself for an empty map", () => {
    const d = doc({ kd: ["b"] });
    expect(mergeDeletedTags(d, {}, tracks)).toBe(d);
  });
});
