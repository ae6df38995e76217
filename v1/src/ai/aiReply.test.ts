import { describe, expect, it, vi } from "vitest";
import type { AIResponseFromWorker } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { keepSentSongs, mapAiReplyToPreview } from "./aiReply";
import { aiDoc } from "./aiTestDoc.testutil";

const a = track("a.mp3");
const b = track("b.mp3");
const song = (id: string, tags: AIResponseFromWorker["songs"][number]["tags"]) => ({ id, filePath: "", tags });

const withEra = aiDoc();
withEra.tagGroups.push({
  id: "g:era",
  name: "Era",
  order: 5,
  color: "red",
  aiEnabled: true,
  tags: [{ id: "era:80s", groupId: "g:era", name: "Eighties" }],
});

describe("mapAiReplyToPreview", () => {
  it.each<{ name: string; tags: Record<string, string[]>; want: string[] }>([
    {
      name: "exact names match",
      tags: { 情绪: ["悲伤", "平静"], 语言: ["中文"] },
      want: ["mood:sad", "mood:calm", "lang:zh"],
    },
    {
      name: "another letter case or a foreign name matches nothing",
      tags: { ERA: ["Eighties"], Era: ["eighties", "Eighties "], 情绪: ["悲伤 "], 语言X: ["中文"] },
      want: [],
    },
    { name: "a tag of another group is not taken", tags: { 情绪: ["中文"] }, want: [] },
    { name: "the exact Latin names match", tags: { Era: ["Eighties"] }, want: ["era:80s"] },
    { name: "a single name counts as a list of one", tags: { 语言: "英文" } as never, want: ["lang:en"] },
  ])("$name", ({ tags, want }) => {
    const [item] = mapAiReplyToPreview({ songs: [song(a.id, tags)] }, [a], withEra);
    expect(item.track).toBe(a);
    expect(item.recommendedTags.map((t) => t.tagId)).toEqual(want);
  });

  it("keeps answer order and drops ids that are no track of the run", () => {
    const items = mapAiReplyToPreview(
      { songs: [song(b.id, {}), song("stranger", { 语言: ["中文"] }), song(a.id, { 语言: ["中文"] })] },
      [a, b],
      aiDoc(),
    );
    expect(items.map((i) => [i.track.id, i.recommendedTags])).toEqual([
      [b.id, []],
      [a.id, [{ tagId: "lang:zh", tagName: "中文" }]],
    ]);
  });
});

describe("keepSentSongs", () => {
  it("drops, with a diagnostic, the entries whose id was not sent", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const kept = keepSentSongs({ songs: [song(a.id, {}), song("x", {})] }, new Set([a.id]));
    expect(kept.songs.map((s) => s.id)).toEqual([a.id]);
    expect(warn).toHaveBeenCalledWith("⚠️ AI返回了无效的歌曲ID: x，已过滤");
    warn.mockRestore();
  });
});
