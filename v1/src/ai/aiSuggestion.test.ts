import { describe, expect, it, vi } from "vitest";
import type { AIRequest } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { mergeSuggestion, suggestTagsForTrack } from "./aiSuggestion";
import { aiDoc } from "./aiTestDoc.testutil";

describe("suggestTagsForTrack", () => {
  it("sends one song with its shown tags and web information, no examples, and maps the first answer", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const untitled = track("dir/无题.mp3", { artist: "歌手" });
    const sent: AIRequest[] = [];
    const deps = {
      searchDiscogs: vi.fn(() => Promise.reject("offline")),
      callAiTaggingSingle: vi.fn(async (r: AIRequest) => {
        sent.push(r);
        return { songs: [{ id: "whatever", filePath: "", tags: { 语言: ["中文", "粤语"] } }] };
      }),
    };
    const item = await suggestTagsForTrack(untitled, [], aiDoc(), deps);
    expect(deps.searchDiscogs).toHaveBeenCalledWith("无题.mp3", "歌手");
    expect(sent[0]).toEqual({
      songs: [
        {
          id: untitled.id,
          filePath: "dir/无题.mp3",
          artist: "歌手",
          existingTags: [],
          webInfo: "这是歌手演唱的歌曲《无题.mp3》。",
        },
      ],
      tags: [
        { groupName: "情绪", tags: ["平静", "悲伤"], description: "听感" },
        { groupName: "语言", tags: ["中文", "英文"] },
      ],
    });
    expect("examples" in sent[0]).toBe(false);
    expect(item).toEqual({ track: untitled, recommendedTags: [{ tagId: "lang:zh", tagName: "中文" }] });
    deps.callAiTaggingSingle.mockResolvedValueOnce({ songs: [] });
    expect(await suggestTagsForTrack(untitled, [], aiDoc(), deps)).toBeNull();
    vi.restoreAllMocks();
  });
});

describe("mergeSuggestion", () => {
  it.each([
    { name: "adds the new ids after the list", list: ["a"], ids: ["b", "a", "c", "b"], want: ["a", "b", "c"] },
    { name: "starts a list for an untagged key", list: undefined, ids: ["b"], want: ["b"] },
  ])("$name", ({ list, ids, want }) => {
    const doc = aiDoc(list ? { k: list } : {});
    expect(mergeSuggestion(doc, "k", ids).audioAssignments.k).toEqual(want);
  });
  it("an empty review or no key keeps the document", () => {
    const doc = aiDoc({ k: ["a"] });
    expect(mergeSuggestion(doc, "k", [])).toBe(doc);
    expect(mergeSuggestion(doc, undefined, ["b"])).toBe(doc);
  });
});
