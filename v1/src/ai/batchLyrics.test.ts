import { afterEach, describe, expect, it, vi } from "vitest";
import { track } from "../library/testTracks.testutil";
import { loadBatchLyrics, type LyricFetch } from "./batchLyrics";

afterEach(() => vi.restoreAllMocks());

describe("loadBatchLyrics", () => {
  it("reads each side file once, skipping missing, failing and late ones", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const files = [
      track("ok.flac", { title: "好" }),
      track("missing.mp3"),
      track("broken.mp3", { title: "坏" }),
      track("late.mp3", { title: "慢" }),
      track("nopath.mp3", { absPath: "" }),
    ];
    const seen: string[] = [];
    const fetchFn: LyricFetch = (url, signal) => {
      seen.push(url);
      const name = decodeURIComponent(url.slice(url.indexOf("path=") + 5));
      if (name.endsWith("late.lrc"))
        return new Promise((_, reject) => signal.addEventListener("abort", () => reject(new Error("aborted"))));
      if (name.endsWith("broken.lrc")) return Promise.reject(new TypeError("network"));
      const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode("歌词")]);
      return Promise.resolve({ ok: name.endsWith("ok.lrc"), arrayBuffer: async () => bytes.buffer });
    };
    const lyrics = await loadBatchLyrics(files, "http://127.0.0.1:9", fetchFn, 20);
    expect(lyrics).toEqual({ [files[0].id]: "歌词" });
    expect(seen).toHaveLength(4);
    expect(seen[0]).toBe("http://127.0.0.1:9/music?path=" + encodeURIComponent("/lib/ok.lrc"));
    expect(warn.mock.calls.map((c) => c[0]).sort()).toEqual(["⚠ 歌词加载失败: 坏", "⚠ 歌词加载超时: 慢"]);
  });
});
