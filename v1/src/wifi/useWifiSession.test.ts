import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { WifiDeviceInfo, WifiSyncProgress } from "../foundation/records";
import { abortRun, useRunState } from "./syncRunStore";
import { useWifiSession } from "./useWifiSession";

const phone = (id: string, name = id): WifiDeviceInfo => ({
  id,
  name,
  ip: "127.0.0.1",
  port: 6000,
  deviceType: "android",
  lastSeen: Date.now(),
  syncCapabilities: ["push", "pull"],
});

const idle: WifiSyncProgress = {
  isSyncing: false,
  direction: "",
  currentFile: "",
  completed: 0,
  total: 0,
  failed: 0,
  deviceName: "",
};

let host: FakeHost;
let reported: WifiDeviceInfo[];
let progress: WifiSyncProgress;

beforeEach(() => {
  vi.useFakeTimers();
  reported = [];
  progress = idle;
  host = installFakeHost({
    wifi_start_sync_service: () => null,
    wifi_stop_sync_service: () => null,
    wifi_get_sync_progress: () => progress,
    wifi_scan_nearby_devices: () => reported.map((d) => ({ ...d, lastSeen: Date.now() })),
    wifi_fetch_remote_manifest: (args) => {
      if (args.deviceIp === "10.9.9.9") throw "fetch manifest failed: timeout";
      return {
        device: phone(args.deviceIp === "192.0.2.7" ? "typed" : "a", "清单名"),
        rootName: "M",
        generatedAt: 1,
        files: [],
      };
    },
  });
});

afterEach(() => {
  host.remove();
  vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd);

describe("the Wi-Fi session", () => {
  it("starts the service with the root, scans at once and every 5 s, stops when closed", async () => {
    const { result, unmount } = renderHook(() => useWifiSession("/lib"));
    await flush();
    expect(calls("wifi_start_sync_service").map((c) => c.args)).toEqual([{ libraryRoot: "/lib" }]);
    expect(result.current.info).toBe("同步服务已启动");
    expect(calls("wifi_scan_nearby_devices")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(calls("wifi_scan_nearby_devices")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls("wifi_scan_nearby_devices")).toHaveLength(2);
    unmount();
    await flush();
    expect(calls("wifi_stop_sync_service")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(calls("wifi_scan_nearby_devices")).toHaveLength(2);
  });

  it("selects the first phone found, connects to it, and keeps it listed 30 s after its last report", async () => {
    reported = [phone("a", "一号"), phone("b", "二号")];
    const { result } = renderHook(() => useWifiSession("/lib"));
    await flush();
    expect(result.current.selected?.id).toBe("a");
    expect(calls("wifi_fetch_remote_manifest").map((c) => c.args)).toEqual([
      { deviceIp: "127.0.0.1", devicePort: 6000 },
    ]);
    expect(result.current.info).toBe("已连接到 清单名");
    expect(result.current.manifest?.rootName).toBe("M");
    reported = [phone("a")];
    // b was last reported at 0 ms; the scans at 25 s and 30 s decide.
    await act(() => vi.advanceTimersByTimeAsync(25_000));
    expect(result.current.devices.map((d) => d.id)).toEqual(["a", "b"]);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current.devices.map((d) => d.id)).toEqual(["a"]);
  });

  it.each([
    ["192.0.2.7", "", "typed"],
    ["  10.9.9.9 ", "连接 10.9.9.9:7879 失败：fetch manifest failed: timeout", null],
  ])("a manual connection to %j", async (typed, error, selectedId) => {
    const { result } = renderHook(() => useWifiSession("/lib"));
    await flush();
    let ok = false;
    await act(async () => {
      ok = await result.current.connectManually(typed);
    });
    await flush();
    const manual = calls("wifi_fetch_remote_manifest")[0].args;
    expect(manual).toEqual({ deviceIp: typed.trim(), devicePort: 7879 });
    expect(ok).toBe(selectedId !== null);
    expect(result.current.error).toBe(error);
    expect(result.current.selected?.id ?? null).toBe(selectedId);
    if (selectedId) expect(result.current.selected).toMatchObject({ ip: "192.0.2.7", port: 7879 });
  });

  it("refresh forgets the chosen phone and scans again", async () => {
    reported = [phone("a")];
    const { result } = renderHook(() => useWifiSession("/lib"));
    await flush();
    reported = [];
    act(() => result.current.refresh());
    await flush();
    expect([result.current.selected, result.current.manifest, result.current.info]).toEqual([null, null, ""]);
    expect(calls("wifi_scan_nearby_devices")).toHaveLength(2);
  });

  it.each([
    ["start", "启动同步服务失败：port taken"],
    ["scan", "扫描设备失败：peer cache poisoned"],
  ])("a failed %s is shown", async (which, text) => {
    host.remove();
    host = installFakeHost({
      wifi_start_sync_service: () => {
        if (which === "start") throw "port taken";
        return null;
      },
      wifi_stop_sync_service: () => null,
      wifi_get_sync_progress: () => idle,
      wifi_scan_nearby_devices: () => {
        if (which === "scan") throw "peer cache poisoned";
        return [];
      },
    });
    const { result } = renderHook(() => useWifiSession("/lib"));
    await flush();
    expect(result.current.error).toBe(text);
  });

  it("shows a run the service reports as going on", async () => {
    progress = {
      ...idle,
      isSyncing: true,
      direction: "pull",
      currentFile: "M/a.mp3",
      completed: 2,
      total: 7,
      deviceName: "P",
    };
    const { result } = renderHook(() => [useWifiSession("/lib"), useRunState()] as const);
    await flush();
    expect(result.current[0].info).toBe("正在拉取：2/7");
    expect(result.current[1]).toMatchObject({
      transferring: true,
      direction: "pull",
      progress: { current: 2, total: 7 },
      currentFile: "M/a.mp3",
    });
    // Nothing of this page runs it, so an abort ends the display at once.
    act(() => abortRun());
    expect(result.current[1].transferring).toBe(false);
  });

  it("does nothing without a library root", async () => {
    renderHook(() => useWifiSession(null));
    await flush();
    expect(host.calls).toEqual([]);
  });
});
