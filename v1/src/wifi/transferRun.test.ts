import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { WifiDeviceInfo, WifiLibraryFile, WifiSyncProgress } from "../foundation/records";
import { BAD_FILE_NAME, failureSummary, runTransfer, type TransferControl, type TransferRequest } from "./transferRun";

const device: WifiDeviceInfo = {
  id: "phone-1",
  name: "小米手机",
  ip: "127.0.0.1",
  port: 4567,
  deviceType: "android",
  lastSeen: 0,
  syncCapabilities: ["push", "pull"],
};

function file(relPath: string): WifiLibraryFile {
  const kind = relPath.endsWith(".lrc") ? "lyric" : relPath.startsWith("_data/") ? "state" : "audio";
  return { relPath, absPath: "/lib/" + relPath, size: 1, lastModified: 0, kind };
}

let host: FakeHost | null = null;
afterEach(() => host?.remove());

function request(direction: "push" | "pull", items: string[], manifest: string[] = []): TransferRequest {
  return { direction, device, items: items.map(file), libraryRoot: "/lib", manifestFiles: manifest.map(file) };
}

const steady: TransferControl = { isAborted: () => false, isPaused: () => false };

function progressWrites(h: FakeHost): WifiSyncProgress[] {
  return h.calls
    .filter((c) => c.cmd === "wifi_set_sync_progress")
    .map((c) => (c.args as { progress: WifiSyncProgress }).progress);
}

function hooks() {
  const seen: { current: number; total: number }[] = [];
  const files: string[] = [];
  return {
    seen,
    files,
    onProgress: (p: { current: number; total: number }) => seen.push(p),
    onCurrentFile: (f: string) => files.push(f),
  };
}

describe("push run", () => {
  it("skips names the phone holds in any folder, sends the rest, records progress after each file", async () => {
    host = installFakeHost({
      wifi_set_sync_progress: () => null,
      wifi_send_file_to_device: (args) => {
        if (args.relPath === "b/bad.mp3") throw "upload failed: 500 Internal Server Error";
        return null;
      },
    });
    const h = hooks();
    const out = await runTransfer(
      request("push", ["a/Song.MP3", "b/bad.mp3", "c/new.mp3"], ["Music\\song.mp3"]),
      steady,
      h,
    );
    expect(out).toEqual({
      aborted: false,
      received: 1,
      skipped: 1,
      lyricMoved: 0,
      failures: ["b/bad.mp3: upload failed: 500 Internal Server Error"],
      total: 3,
    });
    const sends = host.calls.filter((c) => c.cmd === "wifi_send_file_to_device").map((c) => c.args);
    expect(sends).toEqual([
      { deviceIp: "127.0.0.1", devicePort: 4567, filePath: "/lib/b/bad.mp3", relPath: "b/bad.mp3" },
      { deviceIp: "127.0.0.1", devicePort: 4567, filePath: "/lib/c/new.mp3", relPath: "c/new.mp3" },
    ]);
    const row = (
      isSyncing: boolean,
      currentFile: string,
      completed: number,
      total: number,
      failed: number,
      deviceName = "小米手机",
    ) => ({
      isSyncing,
      direction: "push",
      currentFile,
      completed,
      total,
      failed,
      deviceName,
    });
    expect(progressWrites(host)).toEqual([
      row(true, "", 0, 3, 0),
      row(true, "a/Song.MP3", 1, 3, 0),
      row(true, "b/bad.mp3", 2, 3, 1),
      row(false, "c/new.mp3", 3, 3, 1),
      row(false, "", 0, 0, 0, ""),
    ]);
    expect(h.seen).toEqual([
      { current: 0, total: 3 },
      { current: 1, total: 3 },
      { current: 2, total: 3 },
      { current: 3, total: 3 },
    ]);
    expect(h.files).toEqual(["a/Song.MP3", "b/bad.mp3", "c/new.mp3", ""]);
  });

  it("goes on when the progress cannot be recorded", async () => {
    host = installFakeHost({
      wifi_set_sync_progress: () => {
        throw "wifi runtime not started";
      },
      wifi_send_file_to_device: () => null,
    });
    const out = await runTransfer(request("push", ["a.mp3", "b.mp3"]), steady, hooks());
    expect([out.received, out.failures]).toEqual([2, []]);
  });
});

describe("pull run", () => {
  type Reply = { status: string; existingPath?: string | null } | string;
  function phone(replies: Record<string, Reply>, fresh: string[] | null) {
    return installFakeHost({
      wifi_set_sync_progress: () => null,
      wifi_filter_new_phone_files: () => {
        if (fresh === null) throw "fetch batch-hash failed: timeout";
        return fresh.map((relPath) => ({ relPath, hash: "h-" + relPath }));
      },
      wifi_download_file_from_device: (args) => {
        const r = replies[args.relPath as string] ?? { status: "downloaded", existingPath: null };
        if (typeof r === "string") throw r;
        return r;
      },
    });
  }
  const downloads = (h: FakeHost) =>
    h.calls.filter((c) => c.cmd === "wifi_download_file_from_device").map((c) => c.args as Record<string, unknown>);

  it("a known song is not saved and its lyric goes beside the library's copy", async () => {
    host = phone(
      {
        "x/known.mp3": { status: "duplicate_skipped", existingPath: "/lib/Old/Known Song.flac" },
        "y/here.mp3": { status: "skipped" },
        "y/broken.mp3": "download failed: 404 Not Found",
      },
      null,
    );
    const out = await runTransfer(
      request("pull", [
        "x/known.mp3",
        "y/here.mp3",
        "y/broken.mp3",
        "z/new.mp3",
        "Music/..",
        "x/known.lrc",
        "z/new.lrc",
      ]),
      steady,
      hooks(),
    );
    expect(out).toEqual({
      aborted: false,
      received: 3,
      skipped: 1,
      lyricMoved: 1,
      failures: ["y/broken.mp3: download failed: 404 Not Found", `Music/..: ${BAD_FILE_NAME}`],
      total: 7,
    });
    expect(downloads(host).map((a) => [a.relPath, a.savePath])).toEqual([
      ["x/known.mp3", "/lib/_from_mobile/known.mp3"],
      ["y/here.mp3", "/lib/_from_mobile/here.mp3"],
      ["y/broken.mp3", "/lib/_from_mobile/broken.mp3"],
      ["z/new.mp3", "/lib/_from_mobile/new.mp3"],
      ["x/known.lrc", "/lib/Old/Known Song.lrc"],
      ["z/new.lrc", "/lib/_from_mobile/new.lrc"],
    ]);
    expect(downloads(host)[0]).toEqual({
      deviceIp: "127.0.0.1",
      devicePort: 4567,
      relPath: "x/known.mp3",
      savePath: "/lib/_from_mobile/known.mp3",
      libraryRoot: "/lib",
      skipIfExists: true,
    });
  });

  it("songs sharing a name are each saved and counted", async () => {
    host = phone({}, null);
    const out = await runTransfer(
      request("pull", ["a/same.mp3", "b/same.mp3", "a/same.lrc", "b/same.lrc"]),
      steady,
      hooks(),
    );
    expect(out.received).toBe(4);
    expect(downloads(host).map((a) => a.savePath)).toEqual([
      "/lib/_from_mobile/same.mp3",
      "/lib/_from_mobile/same (2).mp3",
      "/lib/_from_mobile/same.lrc",
      "/lib/_from_mobile/same (2).lrc",
    ]);
  });

  it("the pre-filter drops what the library holds; the progress shows the reduced count", async () => {
    host = phone({}, ["b.mp3", "other.mp3"]);
    const h = hooks();
    const out = await runTransfer(request("pull", ["a.mp3", "b.mp3", "c.mp3"]), steady, h);
    expect(downloads(host).map((a) => a.relPath)).toEqual(["b.mp3"]);
    expect([out.received, out.total]).toEqual([1, 3]);
    expect(h.seen).toEqual([
      { current: 0, total: 3 },
      { current: 0, total: 1 },
      { current: 1, total: 1 },
    ]);
    expect(progressWrites(host).map((p) => [p.isSyncing, p.completed, p.total])).toEqual([
      [true, 0, 3],
      [true, 0, 1],
      [false, 1, 1],
      [false, 0, 0],
    ]);
  });
});

describe("pause and abort", () => {
  it("waits while paused, then ends after the current file once aborted", async () => {
    let paused = true;
    let aborted = false;
    let waits = 0;
    host = installFakeHost({
      wifi_set_sync_progress: () => null,
      wifi_send_file_to_device: (args) => {
        if (args.relPath === "b.mp3") aborted = true;
        return null;
      },
    });
    const h = hooks();
    const out = await runTransfer(
      request("push", ["a.mp3", "b.mp3", "c.mp3"]),
      { isAborted: () => aborted, isPaused: () => paused },
      {
        ...h,
        wait: async (ms) => {
          expect(ms).toBe(300);
          if (++waits === 3) paused = false;
        },
      },
    );
    expect(waits).toBe(3);
    expect(out).toMatchObject({ aborted: true, received: 2, failures: [] });
    expect(h.files).toEqual(["a.mp3", "b.mp3", ""]);
  });

  it("an abort ends a pause at once", async () => {
    let aborted = false;
    host = installFakeHost({ wifi_set_sync_progress: () => null, wifi_send_file_to_device: () => null });
    const out = await runTransfer(
      request("push", ["a.mp3"]),
      { isAborted: () => aborted, isPaused: () => true },
      { ...hooks(), wait: async () => void (aborted = true) },
    );
    expect(out).toMatchObject({ aborted: true, received: 0 });
    expect(host.calls.some((c) => c.cmd === "wifi_send_file_to_device")).toBe(false);
  });
});

describe("failure text", () => {
  it.each([
    [[], 4, null],
    [["a: x"], 4, "部分文件同步失败（1/4）：\na: x"],
    [["1", "2", "3", "4", "5", "6", "7"], 9, "部分文件同步失败（7/9）：\n1\n2\n3\n4\n5"],
  ])("%j of %i", (failures, total, text) => {
    expect(failureSummary({ aborted: false, received: 0, skipped: 0, lyricMoved: 0, failures, total })).toBe(text);
  });
});
