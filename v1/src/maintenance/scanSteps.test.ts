import { describe, expect, it } from "vitest";
import {
  applyScanProgress,
  formatDuration,
  formatStartTime,
  initialScanModel,
  pathFileName,
  scanPercentage,
  type ScanPanelModel,
  type ScanProgressInput,
} from "./scanSteps";

const NOW = 1_000_000;

function feed(records: ScanProgressInput[], now = NOW): ScanPanelModel {
  return records.reduce((m, r) => applyScanProgress(m, r, now), initialScanModel());
}

const statuses = (m: ScanPanelModel) => m.steps.map((s) => s.status[0]).join("");

describe("scan step reducer", () => {
  it.each<[string, ScanProgressInput[], string]>([
    ["nothing yet", [], "ppppp"],
    ["the shell's first record completes 准备扫描 at once", [{ phase: "listing", current: 0 }], "crppp"],
    [
      "the scan's start runs the first step again until listing",
      [
        { phase: "listing", current: 0 },
        { phase: "start", current: 0, total: 0, timestamp: 5 },
      ],
      "rrppp",
    ],
    [
      "a full run",
      [
        { phase: "start", current: 0, total: 0, timestamp: 1 },
        { phase: "listing", current: 3, total: 3, timestamp: 2 },
        { phase: "fingerprint", current: 1, total: 3, timestamp: 3 },
        { phase: "acoustid", current: 3, total: 3, timestamp: 4 },
        { phase: "complete", current: 3, total: 3, timestamp: 5 },
      ],
      "ccccc",
    ],
    [
      "an error completes the running step and leaves the rest",
      [
        { phase: "listing", current: 0 },
        { phase: "error", current: 0, message: "x" },
      ],
      "ccppp",
    ],
  ])("%s", (_n, records, expected) => expect(statuses(feed(records))).toBe(expected));

  it("keeps a step's first start time, ends earlier steps at the record's time, uses now without one", () => {
    const m = feed([
      { phase: "start", current: 0, total: 0, timestamp: 100, message: "开始扫描..." },
      { phase: "fingerprint", current: 1, total: 4, path: "/m/a.mp3", message: "计算指纹 1/4: a.mp3" },
      { phase: "fingerprint", current: 2, total: 4, path: null, message: "", timestamp: 300 },
    ]);
    const [start, listing, fp] = m.steps;
    expect(start).toMatchObject({ status: "completed", startTime: 100, endTime: NOW });
    expect(listing).toMatchObject({ status: "completed", endTime: NOW });
    expect(listing.startTime).toBeUndefined();
    expect(fp).toMatchObject({ status: "running", startTime: NOW, message: undefined });
    expect(m.currentPath).toBe("/m/a.mp3");
    expect(m.counts).toEqual({ current: 2, total: 4 });
  });

  it("a record with total 0 keeps the counts", () => {
    const m = feed([
      { phase: "acoustid", current: 7, total: 10, timestamp: 1 },
      { phase: "acoustid", current: 0, total: 0, timestamp: 2, message: "正在处理 CUE 文件..." },
    ]);
    expect(m.counts).toEqual({ current: 7, total: 10 });
    expect(m.steps[3].message).toBe("正在处理 CUE 文件...");
  });
});

describe("panel texts", () => {
  it.each([
    [{ current: 0, total: 0 }, 0],
    [{ current: 1, total: 3 }, 33],
    [{ current: 2, total: 3 }, 67],
    [{ current: 12, total: 10 }, 100],
  ])("percentage of %o is %i", (counts, pct) => expect(scanPercentage(counts)).toBe(pct));

  it.each([
    [59_500, "1分0秒"],
    [61_000, "1分1秒"],
    [4_000, "4秒"],
    [0, "0秒"],
    [3_725_000, "62分5秒"],
  ])("duration of %i ms is %s", (ms, text) => expect(formatDuration(1000, 1000 + ms)).toBe(text));

  it("start time is a 24-hour HH:MM:SS", () => {
    const t = new Date(2024, 0, 2, 21, 5, 9).getTime();
    expect(formatStartTime(t)).toBe("21:05:09");
  });

  it.each([
    ["/music/a/b.flac", "b.flac"],
    ["b.flac", "b.flac"],
    ["/music/a/", ""],
  ])("file name of %s", (path, name) => expect(pathFileName(path)).toBe(name));
});
