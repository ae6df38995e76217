import { describe, expect, it } from "vitest";
import type { LibraryStateV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import {
  aiBatchSize,
  buildAiSongInput,
  buildAiTagInputs,
  buildSingleSongInput,
  chunkTracks,
  existingTagNames,
  hasAiEnabledGroup,
} from "./aiInputs";
import { aiDoc } from "./aiTestDoc.testutil";

describe("hasAiEnabledGroup", () => {
  const base = aiDoc();
  it.each<[string, LibraryStateV2, boolean]>([
    ["an enabled group with tags", base, true],
    ["only disabled or empty groups", { ...base, tagGroups: base.tagGroups.slice(2) }, false],
    ["no groups", { ...base, tagGroups: [] }, false],
  ])("%s", (_, doc, want) => expect(hasAiEnabledGroup(doc)).toBe(want));
});

describe("batches", () => {
  const tracks = Array.from({ length: 25 }, (_, i) => track(`t${i}.mp3`));
  it.each<[boolean, number[]]>([
    [true, [10, 10, 5]],
    [false, [20, 5]],
  ])("lyrics included %s", (lyrics, sizes) => {
    const batches = chunkTracks(tracks, aiBatchSize(lyrics));
    expect(batches.map((b) => b.length)).toEqual(sizes);
    expect(batches.flat()).toEqual(tracks);
  });
  it("cuts into twenties by default and gives nothing for nothing", () => {
    expect(chunkTracks(tracks).map((b) => b.length)).toEqual([20, 5]);
    expect(chunkTracks([], 10)).toEqual([]);
  });
});

describe("existingTagNames", () => {
  it("keeps assignment order, skips unknown ids and takes the first group's name", () => {
    const doc = aiDoc({ k: ["mood:sad", "gone", "lang:zh"] });
    doc.tagGroups.push({
      id: "g:dup",
      name: "重复",
      order: 0,
      color: "red",
      tags: [{ id: "mood:sad", groupId: "g:dup", name: "别名" }],
    });
    expect(existingTagNames(doc, { id: "x", acoustId: "k" })).toEqual(["悲伤", "中文"]);
    expect(existingTagNames(doc, { id: "none", acoustId: "" })).toEqual([]);
  });
});

describe("buildAiSongInput", () => {
  const full = track("dir/a.mp3", { title: "A", artist: "Ar", album: "Al" });
  const doc = aiDoc({ [full.id]: ["lang:en"] });
  const bare = track("b.mp3");
  it.each([
    {
      name: "every member filled",
      args: [full, { [full.id]: "la la" }, true, "info"] as const,
      want: {
        id: full.id,
        filePath: "dir/a.mp3",
        title: "A",
        artist: "Ar",
        album: "Al",
        existingTags: ["英文"],
        lyrics: "la la",
        webInfo: "info",
      },
    },
    {
      name: "lyrics not included are left out",
      args: [full, { [full.id]: "la la" }, false, null] as const,
      want: { id: full.id, filePath: "dir/a.mp3", title: "A", artist: "Ar", album: "Al", existingTags: ["英文"] },
    },
    {
      name: "no tags, empty lyric and empty web information are left out",
      args: [bare, { [bare.id]: "" }, true, ""] as const,
      want: { id: bare.id, filePath: "b.mp3" },
    },
    {
      name: "the file name stands in for a missing relative path",
      args: [{ ...bare, relPath: "" }, {}, true, undefined] as const,
      want: { id: bare.id, filePath: "b.mp3" },
    },
  ])("$name", ({ args, want }) => {
    expect(buildAiSongInput(args[0], doc, args[1], args[2], args[3])).toEqual(want);
  });

  it("the single-track song always carries its existing tags", () => {
    expect(buildSingleSongInput(bare, [], null)).toEqual({ id: bare.id, filePath: "b.mp3", existingTags: [] });
    expect(buildSingleSongInput(full, ["英文"], "w")).toMatchObject({ existingTags: ["英文"], webInfo: "w" });
  });
});

describe("buildAiTagInputs", () => {
  it("offers the enabled groups with tags, in document order, with their descriptions", () => {
    expect(buildAiTagInputs(aiDoc())).toEqual([
      { groupName: "情绪", tags: ["平静", "悲伤"], description: "听感" },
      { groupName: "语言", tags: ["中文", "英文"] },
    ]);
  });
});
