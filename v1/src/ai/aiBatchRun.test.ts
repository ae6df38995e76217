import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AIRequest, AIResponseFromWorker, TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { applyAiRecommendations, runAiBatchTagging, suggestedTrackIds, type AiBatchRunDeps } from "./aiBatchRun";
import { aiDoc } from "./aiTestDoc.testutil";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const tracks = Array.from({ length: 25 }, (_, i) => track(`t${i}.mp3`, { title: i % 2 ? `T${i}` : undefined }));
const all = new Set(tracks.map((t) => t.id));

/** An AI fake that suggests 中文 for every song it is sent; `fail` names the call that fails. */
function fakes(opts: { fail?: number; extraId?: string } = {}) {
  const requests: AIRequest[] = [];
  const toasts: [string, number | undefined][] = [];
  const deps: AiBatchRunDeps = {
    callAiTagging: vi.fn(async (request: AIRequest): Promise<AIResponseFromWorker> => {
      requests.push(request);
      if (requests.length === opts.fail) throw "AI服务错误: 500 Internal Server Error";
      const songs = request.songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: { 语言: ["中文"] } }));
      if (opts.extraId && !songs.some((s) => s.id === opts.extraId))
        songs.push({ id: opts.extraId, filePath: "", tags: { 语言: ["英文"] } });
      return { songs };
    }),
    searchDiscogs: vi.fn(async (title: string) => (title === "T1" ? "发行年份: 2001" : null)),
    fetchLyric: vi.fn(async (url: string) => {
      const ok = url.includes(encodeURIComponent("t3.lrc"));
      return { ok, arrayBuffer: async () => new TextEncoder().encode("[00:01.00]词").buffer };
    }),
    showToast: (text, ms) => toasts.push([text, ms]),
  };
  return { deps, requests, toasts };
}

const input = (includeLyrics: boolean, selectedIds: ReadonlySet<string> = all, doc = aiDoc()) => ({
  allTracks: tracks,
  state: doc,
  selectedIds,
  includeLyrics,
  mediaBaseUrl: "http://127.0.0.1:9/",
});

describe("runAiBatchTagging", () => {
  it.each<[boolean, number[], string[]]>([
    [false, [20, 5], []],
    [true, [10, 10, 5], ["正在加载歌词..."]],
  ])("lyrics %s: batches, progress toasts and items", async (lyrics, sizes, lyricToast) => {
    const { deps, requests, toasts } = fakes();
    const items = await runAiBatchTagging(input(lyrics), deps);
    expect(requests.map((r) => r.songs.length)).toEqual(sizes);
    expect(toasts).toEqual([
      [`正在分析歌曲，请稍候...（本次需${sizes.length}次AI调用）`, undefined],
      ...lyricToast.map((t) => [t, undefined]),
      ["正在搜索歌曲信息...", undefined],
      ...sizes.map((_, i) => [`正在处理第 ${i + 1}/${sizes.length} 批...`, undefined]),
      ["", undefined],
    ]);
    expect(items?.map((i) => i.track.id)).toEqual(tracks.map((t) => t.id));
    expect(items?.[0].recommendedTags).toEqual([{ tagId: "lang:zh", tagName: "中文" }]);
    const songs = requests.flatMap((r) => r.songs);
    // Only titled tracks are looked up; a summary is used as found, else the basic description.
    expect(deps.searchDiscogs).toHaveBeenCalledTimes(12);
    expect(songs.find((s) => s.id === tracks[1].id)?.webInfo).toBe("发行年份: 2001");
    expect(songs.find((s) => s.id === tracks[3].id)?.webInfo).toBe("这是一首名为《T3》的歌曲。");
    expect(songs.find((s) => s.id === tracks[0].id)?.webInfo).toBeUndefined();
    expect(songs.find((s) => s.id === tracks[3].id)?.lyrics).toBe(lyrics ? "[00:01.00]词" : undefined);
    expect(songs.filter((s) => s.lyrics !== undefined)).toHaveLength(lyrics ? 1 : 0);
    expect(requests.every((r) => r.tags.length === 2 && Array.isArray(r.examples))).toBe(true);
  });

  it("sends the selected tracks that the list does not show, in library order", async () => {
    const { deps, requests, toasts } = fakes();
    await runAiBatchTagging(input(false, new Set([tracks[7].id, tracks[2].id])), deps);
    expect(requests[0].songs.map((s) => s.id)).toEqual([tracks[2].id, tracks[7].id]);
    expect(toasts[0][0]).toBe("正在分析歌曲，请稍候...（本次需1次AI调用）");
  });

  it.each([
    {
      name: "no usable group",
      doc: { ...aiDoc(), tagGroups: [] },
      ids: all,
      toast: ["请先在标签管理中启用允许AI使用的标签组", 2500],
    },
    { name: "no selection", doc: aiDoc(), ids: new Set(["gone"]), toast: ["请先选择歌曲", 2000] },
  ])("refuses to start with $name", async ({ doc, ids, toast }) => {
    const { deps, requests, toasts } = fakes();
    expect(await runAiBatchTagging(input(false, ids, doc), deps)).toBeNull();
    expect(toasts).toEqual([toast]);
    expect(requests).toEqual([]);
  });

  it("a failing second batch of three ends the run and discards the first", async () => {
    const { deps, requests, toasts } = fakes({ fail: 2 });
    expect(await runAiBatchTagging(input(true), deps)).toBeNull();
    expect(requests).toHaveLength(2);
    expect(toasts.at(-1)).toEqual(["AI分析失败: AI服务错误: 500 Internal Server Error", 3000]);
  });

  it("drops an answered id that was not sent in that batch", async () => {
    const { deps } = fakes({ extraId: tracks[24].id });
    const items = await runAiBatchTagging(input(false), deps);
    // Track 24 is also answered in the first batch (dropped there) and once in its own.
    expect(items?.filter((i) => i.track.id === tracks[24].id).map((i) => i.recommendedTags[0].tagName)).toEqual([
      "中文",
    ]);
    expect(items).toHaveLength(25);
  });

  it("sends the lyric and Discogs requests at most six at a time", async () => {
    let inFlight = 0;
    let most = 0;
    const slow = async <T>(value: T) => {
      most = Math.max(most, ++inFlight);
      await new Promise((r) => setTimeout(r, 1));
      inFlight--;
      return value;
    };
    const { deps } = fakes();
    deps.searchDiscogs = vi.fn(() => slow(null));
    deps.fetchLyric = vi.fn(() => slow({ ok: false, arrayBuffer: async () => new ArrayBuffer(0) }));
    await runAiBatchTagging(input(true), deps);
    expect(deps.fetchLyric).toHaveBeenCalledTimes(25);
    expect(deps.searchDiscogs).toHaveBeenCalledTimes(12);
    expect(most).toBe(6);
  });
});

describe("applyAiRecommendations", () => {
  const [a, b, c] = tracks as TrackV2[];
  it("adds after the tags a track has, skips the ones it carries and leaves empty items alone", () => {
    const doc = aiDoc({ [a.id]: ["mood:sad", "lang:zh"] });
    const items = [
      {
        track: a,
        recommendedTags: [
          { tagId: "lang:zh", tagName: "中文" },
          { tagId: "mood:calm", tagName: "平静" },
        ],
      },
      { track: b, recommendedTags: [{ tagId: "lang:en", tagName: "英文" }] },
      { track: c, recommendedTags: [] },
    ];
    const next = applyAiRecommendations(doc, items);
    expect(next.audioAssignments).toEqual({ [a.id]: ["mood:sad", "lang:zh", "mood:calm"], [b.id]: ["lang:en"] });
    expect(doc.audioAssignments).toEqual({ [a.id]: ["mood:sad", "lang:zh"] });
    expect(suggestedTrackIds(items)).toEqual([a.id, b.id]);
    expect(applyAiRecommendations(doc, [items[2]])).toBe(doc);
  });
});
