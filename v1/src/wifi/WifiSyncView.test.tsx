import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { LibraryStateV2 } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { WifiSyncView } from "./WifiSyncView";
import { wifiFile } from "./wifiFiles.testutil";
import { plainTrack } from "../library/testTracks.testutil";

const lib = (relPath: string, size = 1024) => wifiFile(relPath, { size, title: null, artist: null, album: null });

const track = plainTrack("A/one.mp3", {
  id: "t1",
  size: 1024,
  acoustId: "k1",
  title: "第一首",
  artist: "歌手甲",
  album: "专辑乙",
  hasLyric: true,
});

const state: LibraryStateV2 = {
  version: 2,
  tagGroups: [{ id: "g", name: "心情", order: 0, color: "#22aa44", tags: [{ id: "x", groupId: "g", name: "快乐" }] }],
  audioAssignments: { k1: ["x"] },
};

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({
    wifi_start_sync_service: () => null,
    wifi_stop_sync_service: () => null,
    wifi_get_sync_progress: () => ({ isSyncing: false }),
    wifi_scan_nearby_devices: () => [
      {
        id: "p",
        name: "<i>手机</i>",
        ip: "127.0.0.1",
        port: 6000,
        deviceType: "android",
        lastSeen: Date.now(),
        syncCapabilities: [],
      },
    ],
    wifi_fetch_remote_manifest: () => ({
      device: {
        id: "p",
        name: "<i>手机</i>",
        ip: "127.0.0.1",
        port: 6000,
        deviceType: "android",
        lastSeen: 1,
        syncCapabilities: [],
      },
      rootName: "M",
      generatedAt: 1,
      files: [lib("Phone/ONE.mp3"), lib("Phone/new.flac"), lib("Phone/new.lrc")],
    }),
    wifi_get_library_files: () => [
      lib("A/one.mp3", 2048),
      lib("A/one.lrc"),
      lib("B/two.mp3"),
      lib("_data/library.json"),
    ],
    wifi_check_existing_files: (args) =>
      (args.relPaths as string[]).map((relPath) => ({ relPath, exists: relPath === "Phone/new.flac", size: 0 })),
  });
});
afterEach(() => {
  cleanup();
  host.remove();
});

function view(root: string | null = "/lib") {
  return render(
    <ThemeProvider>
      <WifiSyncView libraryRoot={root} state={state} tracks={[track]} onNeedRescan={async () => undefined} />
    </ThemeProvider>,
  );
}

const rowOf = (relPath: string) => document.querySelector(`[data-wifi-row="${relPath}"]`) as HTMLElement;

describe("WifiSyncView", () => {
  it("without a library root shows only the title and the hint", () => {
    view(null);
    expect(screen.getByText("WiFi 同步")).toBeTruthy();
    expect(screen.getByText("请先设置曲库目录以启用同步功能")).toBeTruthy();
    expect(host.calls).toEqual([]);
  });

  it("push: rows with library facts, the phone's names marked, the footer and the confirmation", async () => {
    view();
    await screen.findByText("已连接到 <i>手机</i>");
    expect(document.querySelector("i")).toBeNull();
    const first = await screen.findByText("第一首");
    const row = rowOf("A/one.mp3");
    expect(row.contains(first)).toBe(true);
    expect(within(row).getByText("已存在")).toBeTruthy();
    expect(within(row).getByText("歌手甲 · 专辑乙")).toBeTruthy();
    expect(within(row).getByText("快乐")).toBeTruthy();
    expect(within(row).getByLabelText("有歌词")).toBeTruthy();
    expect(within(rowOf("B/two.mp3")).queryByText("已存在")).toBeNull();
    expect(rowOf("A/one.lrc")).toBeNull();

    fireEvent.click(rowOf("B/two.mp3"));
    expect(screen.getByTestId("wifi-selection").textContent).toBe("已选：1 首歌曲");
    expect(screen.getByTestId("wifi-footer").textContent).toContain("<i>手机</i> · 1 首歌曲（3 首已存在将跳过）");

    fireEvent.click(screen.getByRole("button", { name: "同步曲库全部" }));
    const dialog = await screen.findByRole("dialog", { name: "同步全部歌曲到手机" });
    for (const text of ["2 首歌曲", "+ 1 个歌词文件", "+ 1 个数据文件", "总大小：5.0 KB", "共 4 个文件"]) {
      expect(within(dialog).getByText(text)).toBeTruthy();
    }
    expect(within(dialog).getByText("• 目标设备有足够可用存储空间（需至少 5.0 KB）")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "取消" }));
  });

  it("pull lists the phone's files, turns the tag files off, and they stay off back in push", async () => {
    view();
    await screen.findByText("第一首");
    fireEvent.click(screen.getByRole("button", { name: "从手机拉取" }));
    // The rows come with the phone's listing; the marks with the library check that follows it.
    await waitFor(() => expect(within(rowOf("Phone/new.flac")).getByText("已存在")).toBeTruthy());
    expect(within(rowOf("Phone/ONE.mp3")).queryByText("已存在")).toBeNull();
    expect(screen.queryByLabelText("同步标签文件")).toBeNull();
    expect(screen.getByTestId("wifi-footer").textContent).toContain("（1 首已存在将跳过）");
    fireEvent.click(screen.getByRole("button", { name: "推送到手机" }));
    await screen.findByText("第一首");
    expect((screen.getByLabelText("同步标签文件") as HTMLInputElement).checked).toBe(false);
  });
});
