// One push or pull run: the files go one at a time, the progress is recorded in the Wi-Fi
// service after every file, the run waits while paused and ends after the current file when
// aborted. A file that fails is listed and the run goes on.
import {
  failureText,
  wifiDownloadFileFromDevice,
  wifiFilterNewPhoneFiles,
  wifiSendFileToDevice,
  wifiSetSyncProgress,
} from "../foundation/commands";
import type { WifiDeviceInfo, WifiLibraryFile, WifiSyncProgress } from "../foundation/records";
import { PullSavePaths, lyricBesideSong } from "./pullSavePaths";
import {
  fileStem,
  isLyricFile,
  isSongFile,
  lastComponent,
  lyricStem,
  phoneNameSet,
  type SyncDirection,
} from "./wifiFiles";

export const PAUSE_CHECK_MS = 300;
export const FAILURE_LINES_SHOWN = 5;
export const BAD_FILE_NAME = "invalid file name";

export interface TransferRequest {
  direction: SyncDirection;
  device: WifiDeviceInfo;
  items: readonly WifiLibraryFile[];
  libraryRoot: string;
  /** The phone's files, whose names a push skips. */
  manifestFiles: readonly WifiLibraryFile[];
}

export interface TransferControl {
  isAborted: () => boolean;
  isPaused: () => boolean;
}

export interface TransferHooks {
  onProgress: (progress: { current: number; total: number }) => void;
  onCurrentFile: (relPath: string) => void;
  /** Waits `ms` before the pause is checked again. */
  wait?: (ms: number) => Promise<void>;
}

export interface TransferOutcome {
  aborted: boolean;
  received: number;
  skipped: number;
  lyricMoved: number;
  failures: string[];
  /** The number of items before the pull's pre-filter. */
  total: number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function record(progress: WifiSyncProgress): Promise<void> {
  try {
    await wifiSetSyncProgress(progress);
  } catch {
    // The record is for a view opened later; a run goes on without it (the service may be stopped).
  }
}

export async function runTransfer(
  request: TransferRequest,
  control: TransferControl,
  hooks: TransferHooks,
): Promise<TransferOutcome> {
  const { direction, device, libraryRoot } = request;
  const wait = hooks.wait ?? sleep;
  const total = request.items.length;
  let items = [...request.items];
  const outcome: TransferOutcome = { aborted: false, received: 0, skipped: 0, lyricMoved: 0, failures: [], total };
  const write = (p: Omit<WifiSyncProgress, "direction">) => record({ ...p, direction });

  hooks.onProgress({ current: 0, total });
  await write({ isSyncing: true, currentFile: "", completed: 0, total, failed: 0, deviceName: device.name });

  if (direction === "pull") {
    try {
      const fresh = new Set((await wifiFilterNewPhoneFiles(device.ip, device.port, libraryRoot)).map((e) => e.relPath));
      const kept = items.filter((f) => fresh.has(f.relPath));
      if (kept.length < items.length)
        console.log(`[WiFi] batch-check 过滤了 ${items.length - kept.length} 个已存在的文件`);
      items = kept;
      hooks.onProgress({ current: 0, total: items.length });
      await write({
        isSyncing: true,
        currentFile: "",
        completed: 0,
        total: items.length,
        failed: 0,
        deviceName: device.name,
      });
    } catch (e) {
      console.log("批量哈希检查失败，继续原样同步:", e);
    }
  }
  const phoneNames = direction === "push" ? phoneNameSet(request.manifestFiles) : new Set<string>();
  const savePaths = new PullSavePaths(libraryRoot);
  const skippedSongs = new Map<string, string>();

  const pullOne = async (item: WifiLibraryFile) => {
    const existing = isLyricFile(item) ? skippedSongs.get(lyricStem(item.relPath)) : undefined;
    const savePath = existing !== undefined ? lyricBesideSong(existing) : savePaths.take(item);
    if (savePath === null) throw BAD_FILE_NAME;
    if (existing !== undefined) console.log(`[WiFi] 歌词将保存到已有歌曲目录: ${savePath}`);
    const reply = await wifiDownloadFileFromDevice({
      deviceIp: device.ip,
      devicePort: device.port,
      relPath: item.relPath,
      savePath,
      libraryRoot,
    });
    if (reply.status === "duplicate_skipped") {
      outcome.skipped++;
      if (existing === undefined) savePaths.release(item, savePath);
      if (isSongFile(item) && reply.existingPath) {
        const stem = fileStem(item.relPath);
        skippedSongs.set(stem, reply.existingPath);
        console.log(`[WiFi] 记录跳过的音频: ${stem} -> ${reply.existingPath}`);
      }
    } else if (reply.status !== "skipped") {
      outcome.received++;
      if (existing !== undefined) outcome.lyricMoved++;
    }
  };

  for (let k = 1; k <= items.length; k++) {
    while (control.isPaused() && !control.isAborted()) await wait(PAUSE_CHECK_MS);
    if (control.isAborted()) break;
    const item = items[k - 1];
    hooks.onCurrentFile(item.relPath);
    try {
      if (direction === "push") {
        if (phoneNames.has(lastComponent(item.relPath).toLowerCase())) {
          outcome.skipped++;
        } else {
          await wifiSendFileToDevice({
            deviceIp: device.ip,
            devicePort: device.port,
            filePath: item.absPath,
            relPath: item.relPath,
          });
          outcome.received++;
        }
      } else {
        await pullOne(item);
      }
    } catch (e) {
      outcome.failures.push(`${item.relPath}: ${failureText(e)}`);
    }
    hooks.onProgress({ current: k, total: items.length });
    await write({
      isSyncing: k < items.length,
      currentFile: item.relPath,
      completed: k,
      total: items.length,
      failed: outcome.failures.length,
      deviceName: device.name,
    });
  }
  // An abort during the last file still makes the run a cancelled one.
  outcome.aborted = control.isAborted();

  hooks.onCurrentFile("");
  await write({ isSyncing: false, currentFile: "", completed: 0, total: 0, failed: 0, deviceName: "" });
  return outcome;
}

/** The error text after a run with failures, or null. */
export function failureSummary(outcome: TransferOutcome): string | null {
  if (outcome.failures.length === 0) return null;
  return (
    `部分文件同步失败（${outcome.failures.length}/${outcome.total}）：\n` +
    outcome.failures.slice(0, FAILURE_LINES_SHOWN).join("\n")
  );
}
