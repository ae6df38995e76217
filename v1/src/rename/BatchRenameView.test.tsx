import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { RenameResult, TrackV2 } from "../foundation/records";
import { mergeRenameResults } from "../editing/trackMerges";
import { track } from "../library/testTracks.testutil";
import { BatchRenameView } from "./BatchRenameView";

let host: FakeHost | null = null;
afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
});

const a = track("a.mp3", { artist: "Ann", title: "One" });
const b = track("b.mp3", { artist: "Bob", title: "Two" });

function outcome(t: TrackV2, newName: string, error: string | null): RenameResult {
  return {
    absPath: t.absPath,
    oldName: t.name,
    newName,
    expectedName: newName,
    success: error === null,
    hasConflict: false,
    error,
    track: error === null ? { ...t, name: newName, relPath: newName, absPath: "/lib/" + newName } : null,
  };
}

/** Runs the rename of both tracks against `results`; the shell's list as the shell keeps it. */
async function renameBoth(results: RenameResult[]) {
  host = installFakeHost({ batch_rename_tracks: () => results });
  const onUpdateTracks = vi.fn();
  let list: TrackV2[] = [];
  function Shell() {
    const [tracks, setTracks] = useState<TrackV2[]>([a, b]);
    list = tracks;
    return (
      <BatchRenameView
        tracks={tracks}
        onClose={() => {}}
        onUpdateTracks={(r) => {
          onUpdateTracks(r);
          setTracks((l) => mergeRenameResults(l, r));
        }}
        onSetToast={() => {}}
      />
    );
  }
  render(
    <ThemeProvider>
      <Shell />
    </ThemeProvider>,
  );
  fireEvent.click(screen.getByRole("button", { name: "下一步：预览确认 →" }));
  fireEvent.click(screen.getByRole("button", { name: "确认重命名 (2首)" }));
  fireEvent.click(within(screen.getByRole("dialog", { name: "⚠️ 确认批量重命名" })).getByText("确认执行"));
  await screen.findByText("完成，返回曲库");
  return { onUpdateTracks, list: () => list };
}

describe("BatchRenameView outcome", () => {
  it("with one success and one failure hands both results on; the shell replaces only the renamed record", async () => {
    const results = [outcome(a, "Ann - One.mp3", null), outcome(b, "b.mp3", "file not found")];
    const { onUpdateTracks, list } = await renameBoth(results);
    expect(host!.calls.find((c) => c.cmd === "batch_rename_tracks")!.args).toEqual({
      items: [
        { absPath: a.absPath, targetName: "Ann - One" },
        { absPath: b.absPath, targetName: "Bob - Two" },
      ],
    });
    expect(onUpdateTracks).toHaveBeenCalledTimes(1);
    expect(onUpdateTracks).toHaveBeenCalledWith(results);
    expect(list()).toEqual([b, results[0].track]);
    expect(screen.getByText("✅ 重命名成功：1 首")).toBeTruthy();
    expect(screen.getByText("❌ 重命名失败：1 首")).toBeTruthy();
    expect(screen.getByText("失败详情")).toBeTruthy();
    expect(screen.getByText("b.mp3 file not found")).toBeTruthy();
  });

  it("with no success does not call onUpdateTracks and leaves the list as it was", async () => {
    const results = [outcome(a, "a.mp3", "path not under library root"), outcome(b, "b.mp3", "file not found")];
    const { onUpdateTracks, list } = await renameBoth(results);
    expect(onUpdateTracks).not.toHaveBeenCalled();
    expect(list()).toEqual([a, b]);
    expect(screen.getByText("✅ 重命名成功：0 首")).toBeTruthy();
    expect(screen.getByText("❌ 重命名失败：2 首")).toBeTruthy();
  });
});
