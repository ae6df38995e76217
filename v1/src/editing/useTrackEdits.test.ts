import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { useState } from "react";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import type { TrackV2 } from "../foundation/records";
import type { PlayerIds } from "../player/playerState";
import { REFUSAL_TOAST_MS } from "./saveFailures";
import { FORMAT_FAILURE_NOTICE, useTrackEdits, type TrackMetadataEdit } from "./useTrackEdits";

afterEach(() => {
  cleanup();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

const t = (id: string): TrackV2 =>
  ({
    id,
    name: id,
    relPath: id,
    absPath: `/l/${id}`,
    size: 1,
    lastModified: 1,
    fileHash: "",
    acoustId: "",
    source: "",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
  }) as TrackV2;

const edit: TrackMetadataEdit = {
  trackId: "a",
  absPath: "/l/a",
  title: "T",
  artist: "",
  album: "",
  year: "",
  genre: "",
  trackNumber: null,
  fileName: "b",
  country: "",
  artistType: "",
  artistGender: "男",
  shown: {
    title: "",
    artist: "",
    album: "",
    year: "",
    genre: "",
    trackNumber: null,
    fileName: "a",
    country: "",
    artistType: "",
    artistGender: "",
  },
};

function setup(commands: Parameters<typeof installFakeHost>[0]) {
  const host = installFakeHost(commands);
  const toasts: [string, number | undefined][] = [];
  const hook = renderHook(() => {
    const [tracks, setAllTracks] = useState<TrackV2[]>([t("a"), t("x")]);
    const [player, setPlayer] = useState<PlayerIds>({
      currentId: "a",
      isPlaying: true,
      playQueue: ["x", "a"],
      playHistory: ["a"],
      playCountMap: { a: 2 },
      lastPlayedMap: {},
    });
    const edits = useTrackEdits({
      setAllTracks,
      setPlayer,
      showToast: (s, d) => toasts.push([s, d]),
      libraryRoot: () => "/l",
    });
    return { tracks, player, edits };
  });
  return { host, toasts, hook };
}

describe("single-track save", () => {
  it("a save that renames the file moves the id everywhere, sends only the changed fields and empty facts as null", async () => {
    const { host, toasts, hook } = setup({ update_track_metadata: () => ({ ...t("b"), title: "T" }) });
    act(() => hook.result.current.edits.openMeta("a"));
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    const { tracks, player, edits } = hook.result.current;
    expect(tracks.map((x) => x.id)).toEqual(["x", "b"]);
    expect(player).toMatchObject({ currentId: "b", playQueue: ["x", "b"], playHistory: ["b"], playCountMap: { b: 2 } });
    expect(edits.metaTargetId).toBe("b");
    expect(host.calls[0].args).toEqual({
      absPath: "/l/a",
      title: "T",
      fileName: "b",
      country: null,
      artistType: null,
      artistGender: "男",
    });
    expect(toasts).toEqual([["已更新元数据", 2000]]);
  });

  const refusedNotice = "「a」未保存，文件保持原样：保存会改变它的音频。";
  it.each([
    ["a command text", "write failed: x", [["write failed: x", 3000]], false, "保存失败：write failed: x"],
    [
      "the undetectable format",
      "x: No format could be determined from the provided file",
      [[FORMAT_FAILURE_NOTICE, 6000]],
      true,
      "保存失败：x: No format could be determined from the provided file",
    ],
    [
      "a refusal of the tag writer",
      "save tag failed: the audio would change",
      [[refusedNotice, REFUSAL_TOAST_MS]],
      false,
      refusedNotice,
    ],
  ])(
    "a failure with %s leaves the list and opens the editor again on the edit",
    async (_n, failure, shown, properties, notice) => {
      const { host, toasts, hook } = setup({
        update_track_metadata: () => Promise.reject(failure),
        open_file_properties: () => null,
      });
      await act(() => hook.result.current.edits.saveTrackMetadata(edit));
      expect(toasts).toEqual(shown);
      expect(hook.result.current.tracks.map((x) => x.id)).toEqual(["a", "x"]);
      expect(host.calls.some((c) => c.cmd === "open_file_properties")).toBe(properties);
      expect(hook.result.current.edits.metaTargetId).toBe("a");
      expect(hook.result.current.edits.keptEdit).toEqual({ edit, notice });
    },
  );

  it("a kept edit waits while another track's editor is open, and goes when its editor closes", async () => {
    const { hook } = setup({ update_track_metadata: () => Promise.reject("save tag failed: the audio would change") });
    act(() => hook.result.current.edits.openMeta("x"));
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    expect(hook.result.current.edits.metaTargetId).toBe("x");
    expect(hook.result.current.edits.keptEdit).toBeNull();
    act(() => hook.result.current.edits.closeMeta());
    act(() => hook.result.current.edits.openMeta("a"));
    expect(hook.result.current.edits.keptEdit?.edit).toEqual(edit);
    act(() => hook.result.current.edits.closeMeta());
    act(() => hook.result.current.edits.openMeta("a"));
    expect(hook.result.current.edits.keptEdit).toBeNull();
  });

  it("a save that succeeds after a refusal lets the kept edit go", async () => {
    let refuse = true;
    const { hook } = setup({
      update_track_metadata: () =>
        refuse ? Promise.reject("save tag failed: the saved tag would not read back as written") : t("a"),
    });
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    expect(hook.result.current.edits.keptEdit?.notice).toBe(
      "「a」未保存，文件保持原样：保存后的标签不能按写入的内容读回。",
    );
    refuse = false;
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    expect(hook.result.current.edits.keptEdit).toBeNull();
    expect(hook.result.current.edits.metaTargetId).toBe("a");
  });
});

describe("an online apply whose new cover is not in the file", () => {
  // The editor's record of an apply that changes nothing but the cover: every field as shown.
  const coverOnly: TrackMetadataEdit = {
    ...edit,
    ...edit.shown,
    artistGender: "男",
    shown: { ...edit.shown, artistGender: "男" },
  };
  const refusal = "save tag failed: the file's tag holds items that would be lost";
  const download = "下载封面失败: HTTP 403";
  it.each([
    ["refused by the core", refusal, "「a」未保存，文件保持原样：保存会丢失本程序无法保留的标签项。"],
    ["whose download failed", download, "「a」未保存，文件保持原样：新封面未写入：下载封面失败: HTTP 403。"],
  ])("the cover %s as the apply's only change is its outcome: nothing is sent", async (_n, failure, notice) => {
    const { host, toasts, hook } = setup({ update_track_metadata: () => t("a") });
    act(() => hook.result.current.edits.openMeta("a"));
    // As the editor hands it over: closed first, then the edit, whose outcome opens it again.
    await act(() => {
      hook.result.current.edits.closeMeta();
      return hook.result.current.edits.saveTrackMetadata({ ...coverOnly, coverFailure: failure });
    });
    expect(host.calls).toEqual([]);
    expect(toasts).toEqual([[notice, REFUSAL_TOAST_MS]]);
    expect(hook.result.current.edits.metaTargetId).toBe("a");
    expect(hook.result.current.edits.keptEdit?.notice).toBe(notice);
  });

  it.each([
    ["a field", { ...coverOnly, title: "New" }],
    ["an artist fact", { ...coverOnly, country: "日本" }],
  ])("beside %s that changed, the fields' success says the cover is not in the file", async (_n, changed) => {
    const { host, toasts, hook } = setup({ update_track_metadata: () => t("a") });
    await act(() => hook.result.current.edits.saveTrackMetadata({ ...changed, coverFailure: download }));
    expect(host.calls.map((c) => c.cmd)).toEqual(["update_track_metadata"]);
    expect(toasts).toEqual([["已更新元数据；新封面未写入：下载封面失败: HTTP 403", REFUSAL_TOAST_MS]]);
    expect(hook.result.current.edits.keptEdit).toBeNull();
  });

  it("a written cover as the only change saves as before", async () => {
    const { host, toasts, hook } = setup({ update_track_metadata: () => t("a") });
    await act(() => hook.result.current.edits.saveTrackMetadata(coverOnly));
    expect(host.calls.map((c) => c.cmd)).toEqual(["update_track_metadata"]);
    expect(toasts).toEqual([["已更新元数据", 2000]]);
  });
});

describe("delete to the recycle bin", () => {
  it("success removes the record and moves playback on; a command failure shows 删除失败", async () => {
    const ok = setup({ delete_track_to_trash: () => null });
    await act(() => ok.hook.result.current.edits.deleteTrack("a", "/l/a", true));
    expect(ok.host.calls[0].args).toEqual({ absPath: "/l/a", deleteLyric: true, libraryRoot: "/l" });
    expect(ok.hook.result.current.tracks.map((x) => x.id)).toEqual(["x"]);
    expect(ok.hook.result.current.player).toMatchObject({
      currentId: "x",
      isPlaying: true,
      playQueue: ["x"],
      playHistory: [],
    });
    expect(ok.toasts).toEqual([["已删除到回收站", 2000]]);
    cleanup();

    const bad = setup({ delete_track_to_trash: () => Promise.reject("trash failed") });
    await act(() => bad.hook.result.current.edits.deleteTrack("a", "/l/a", false));
    expect(bad.toasts).toEqual([["删除失败", 3000]]);
    expect(bad.hook.result.current.tracks).toHaveLength(2);
    vi.restoreAllMocks();
  });
});
