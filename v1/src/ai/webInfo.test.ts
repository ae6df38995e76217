import { describe, expect, it, vi } from "vitest";
import { basicSongDescription, fetchWebInfo } from "./webInfo";

describe("fetchWebInfo", () => {
  it.each([
    {
      name: "a found summary",
      title: "晴天",
      artist: "歌手",
      answer: () => Promise.resolve("发行年份: 2003"),
      want: "发行年份: 2003",
    },
    {
      name: "a failed search with an artist",
      title: "晴天",
      artist: "歌手",
      answer: () => Promise.reject("HTTP 500"),
      want: "这是歌手演唱的歌曲《晴天》。",
    },
    {
      name: "a failed search without an artist",
      title: "晴天",
      artist: null,
      answer: () => Promise.reject(new Error("x")),
      want: "这是一首名为《晴天》的歌曲。",
    },
    {
      name: "no summary",
      title: "晴天",
      artist: "",
      answer: () => Promise.resolve(null),
      want: "这是一首名为《晴天》的歌曲。",
    },
    {
      name: "an empty summary",
      title: "晴天",
      artist: "歌手",
      answer: () => Promise.resolve(""),
      want: basicSongDescription("晴天", "歌手"),
    },
  ])("$name", async ({ title, artist, answer, want }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    const search = vi.fn(answer);
    expect(await fetchWebInfo(search, title, artist)).toBe(want);
    expect(search).toHaveBeenCalledWith(title, artist || null);
    vi.restoreAllMocks();
  });

  it("gives nothing and asks nothing without a title", async () => {
    const search = vi.fn();
    expect(await fetchWebInfo(search, "", "歌手")).toBeNull();
    expect(search).not.toHaveBeenCalled();
  });
});
