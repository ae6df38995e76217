import { afterEach, describe, expect, it } from "vitest";
import * as cmd from "./commands";
import { installFakeHost } from "./fakeBridge.testutil";
import type { ScanResult } from "./records";

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

describe("per-command wrappers", () => {
  // [what the wrapper is called with, command and args sent, native reply, wrapper result]
  const cases: [string, () => Promise<unknown>, string, unknown, unknown, unknown][] = [
    ["cover art absent", () => cmd.getCoverArt("/m/a.mp3"), "get_cover_art", { absPath: "/m/a.mp3" }, null, null],
    [
      "cover art present",
      () => cmd.getCoverArt("/m/a.mp3"),
      "get_cover_art",
      { absPath: "/m/a.mp3" },
      [[137, 80], "image/png"],
      { data: [137, 80], mime: "image/png" },
    ],
    [
      "translation keeps only the text",
      () => cmd.callAiTranslateLyric({ lyricText: "hello", targetLanguage: "zh" }),
      "call_ai_translate_lyric",
      { request: { lyricText: "hello", targetLanguage: "zh" } },
      { translated_text: "你好", usage: 3, model: "m" },
      "你好",
    ],
    [
      "delete without deleteLyric sends false",
      () => cmd.deleteTrackToTrash({ absPath: "/m/a.mp3", libraryRoot: "/m" }),
      "delete_track_to_trash",
      { absPath: "/m/a.mp3", deleteLyric: false, libraryRoot: "/m" },
      null,
      undefined,
    ],
    [
      "delete with deleteLyric",
      () => cmd.deleteTrackToTrash({ absPath: "/m/a.mp3", libraryRoot: "/m", deleteLyric: true }),
      "delete_track_to_trash",
      { absPath: "/m/a.mp3", deleteLyric: true, libraryRoot: "/m" },
      null,
      undefined,
    ],
    [
      "save settings wraps the record",
      () => cmd.saveSettings({ closeAction: "exit" }),
      "save_settings",
      { next: { closeAction: "exit" } },
      null,
      undefined,
    ],
    [
      "metadata edit sends the caller's object as it stands",
      () => cmd.updateTrackMetadata({ absPath: "/m/a.mp3", title: "T", trackNumber: 7 }),
      "update_track_metadata",
      { absPath: "/m/a.mp3", title: "T", trackNumber: 7 },
      { id: "x" },
      { id: "x" },
    ],
    ["folder chooser cancelled", () => cmd.pickLibraryDir(), "pick_library_dir", {}, null, null],
    ["media base URL", () => cmd.mediaBaseUrl(), "media_base_url", {}, "http://127.0.0.1:5/", "http://127.0.0.1:5/"],
    ["tag state missing", () => cmd.readTagState("/m"), "read_tag_state", { libraryRoot: "/m" }, null, null],
    [
      "ignore a duplicate group",
      () => cmd.ignoreDuplicateGroup("g1", "acoustId", ["/m/a", "/m/b"]),
      "ignore_duplicate_group",
      { groupId: "g1", reason: "acoustId", filePaths: ["/m/a", "/m/b"] },
      null,
      undefined,
    ],
  ];

  it.each(cases)("%s", async (_name, call, command, args, reply, result) => {
    const host = installFakeHost({ [command]: () => reply });
    await expect(call()).resolves.toEqual(result);
    expect(host.calls).toEqual([{ cmd: command, args }]);
  });

  it.each([
    ["load_settings", () => cmd.loadSettings(), "parse settings failed: expected value at line 1 column 1"],
    ["get_cover_art", () => cmd.getCoverArt("/x"), "path not under library root"],
    [
      "call_ai_translate_lyric",
      () => cmd.callAiTranslateLyric({ lyricText: "", targetLanguage: "en" }),
      "AI翻译服务错误: 502",
    ],
    ["media_base_url", () => cmd.mediaBaseUrl(), "media server not started"],
  ])("%s failure reaches the caller verbatim", async (command, call, text) => {
    installFakeHost({
      [command]: () => {
        throw text;
      },
    });
    expect(await call().catch((e: unknown) => e)).toBe(text);
  });
});

const scanReply: ScanResult = {
  tracks: [],
  rootName: "Music",
  totalFound: 2,
  added: 2,
  modified: 0,
  removed: 1,
  failed: [["/m/bad.mp3", "open failed"]],
};

type Outcome = { ok: true; value: unknown } | { ok: false; text: string };

// Each progress wrapper: its event, its command, how to run it with a callback.
const progressCases: [string, string, string, (cb: (p: unknown) => void) => Promise<unknown>][] = [
  [
    "scanWithProgress",
    "scan_detail_progress",
    "scan_library_v2_command",
    (cb) => cmd.scanWithProgress("/m", undefined, cb),
  ],
  [
    "findDuplicatesWithProgress",
    "duplicate_check_progress",
    "find_all_duplicates_with_progress",
    (cb) => cmd.findDuplicatesWithProgress(cb),
  ],
  [
    "batchRenameWithProgress",
    "batch-rename-progress",
    "batch_rename_tracks",
    (cb) => cmd.batchRenameWithProgress([{ absPath: "/m/a.mp3", targetName: "b" }], cb),
  ],
];

describe("progress wrappers", () => {
  const outcomes: Outcome[] = [
    { ok: true, value: scanReply },
    { ok: false, text: "library root not set" },
  ];
  for (const [name, event, command, run] of progressCases) {
    it.each(outcomes)(
      `${name} subscribes before the call and ends the subscription when it settles (%o)`,
      async (outcome) => {
        const host = installFakeHost({
          [command]: (_args, h) => {
            h.emit(event, { current: 1, total: 2 });
            if (!outcome.ok) throw outcome.text;
            return outcome.value;
          },
        });
        const heard: unknown[] = [];
        const settled = await run((p) => heard.push(p)).then(
          () => "ok",
          (e: unknown) => e,
        );
        host.emit(event, { current: 2, total: 2 });
        expect(settled).toBe(outcome.ok ? "ok" : outcome.text);
        expect(host.log).toEqual([`listen ${event}`, `invoke ${command}`, `unlisten ${event}`]);
        expect(heard).toHaveLength(1);
      },
    );
  }

  it("scanWithProgress copies the payload, drops the change counts, and goes quiet once aborted", async () => {
    const abort = new AbortController();
    const payload = {
      phase: "fingerprint",
      current: 1,
      total: 3,
      path: "/m/a.mp3",
      message: "计算指纹 1/3: a.mp3",
      extra: true,
    };
    installFakeHost({
      scan_library_v2_command: (args, h) => {
        expect(args).toEqual({ libraryRoot: "/m" });
        h.emit("scan_detail_progress", payload);
        abort.abort();
        h.emit("scan_detail_progress", { ...payload, current: 2 });
        return scanReply;
      },
    });
    const heard: unknown[] = [];
    const outcome = await cmd.scanWithProgress("/m", abort.signal, (p) => heard.push(p));
    expect(heard).toEqual([
      {
        phase: "fingerprint",
        current: 1,
        total: 3,
        path: "/m/a.mp3",
        message: "计算指纹 1/3: a.mp3",
        timestamp: undefined,
      },
    ]);
    expect(outcome).toEqual({ tracks: [], rootName: "Music", totalFound: 2, failed: [["/m/bad.mp3", "open failed"]] });
    expect(Object.keys(outcome).sort()).toEqual(["failed", "rootName", "totalFound", "tracks"]);
  });

  it("a failed subscription never starts the command", async () => {
    const host = installFakeHost({ find_all_duplicates_with_progress: () => null });
    (host.bridge.event as Record<string, unknown>).listen = async () => Promise.reject("event.listen not allowed");
    expect(await cmd.findDuplicatesWithProgress(() => {}).catch((e: unknown) => e)).toBe("event.listen not allowed");
    expect(host.calls).toEqual([]);
  });
});

describe("failureText", () => {
  it.each([
    ["a text", "boom", "boom"],
    ["an error", new Error("bad"), "bad"],
    ["an object", { code: 1 }, '{"code":1}'],
    ["undefined", undefined, "undefined"],
  ])("%s", (_n, failure, text) => expect(cmd.failureText(failure)).toBe(text));
});
