import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { useState } from "react";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import type { TrackV2 } from "../foundation/records";
import type { PlayerIds } from "../player/playerState";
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
  it("a save that renames the file moves the id everywhere and sends empty metadata fields as null", async () => {
    const { host, toasts, hook } = setup({ update_track_metadata: () => ({ ...t("b"), title: "T" }) });
    act(() => hook.result.current.edits.openMeta("a"));
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    const { tracks, player, edits } = hook.result.current;
    expect(tracks.map((x) => x.id)).toEqual(["x", "b"]);
    expect(player).toMatchObject({ currentId: "b", playQueue: ["x", "b"], playHistory: ["b"], playCountMap: { b: 2 } });
    expect(edits.metaTargetId).toBe("b");
    expect(host.calls[0].args).toMatchObject({
      title: "T",
      artist: "",
      country: null,
      artistType: null,
      artistGender: "男",
    });
    expect(toasts).toEqual([["已更新元数据", 2000]]);
  });

  it.each([
    ["a command text", "write failed: x", [["write failed: x", 3000]], false],
    [
      "the undetectable format",
      "x: No format could be determined from the provided file",
      [[FORMAT_FAILURE_NOTICE, 6000]],
      true,
    ],
  ])("a failure with %s leaves the list", async (_n, failure, shown, properties) => {
    const { host, toasts, hook } = setup({
      update_track_metadata: () => Promise.reject(failure),
      open_file_properties: () => null,
    });
    await act(() => hook.result.current.edits.saveTrackMetadata(edit));
    expect(toasts).toEqual(shown);
    expect(hook.result.current.tracks.map((x) => x.id)).toEqual(["a", "x"]);
    expect(host.calls.some((c) => c.cmd === "open_file_properties")).toBe(properties);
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
