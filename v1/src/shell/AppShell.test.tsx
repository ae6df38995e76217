import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import type { LibraryCacheV2, LibraryStateV2, ScanResult, TrackV2 } from "../foundation/records";
import { SCAN_BUSY_TEXT } from "../maintenance/useScanRun";
import { AppShell } from "./AppShell";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

function track(root: string, name: string): TrackV2 {
  return {
    id: `${root}/${name}`,
    name,
    relPath: name,
    absPath: `${root}/${name}`,
    size: 1,
    lastModified: 1,
    fileHash: "h",
    acoustId: "",
    source: "scan",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
  };
}

const cache = (tracks: TrackV2[]): LibraryCacheV2 => ({ version: 2, lastScan: 1, tracks });
const result = (tracks: TrackV2[]): ScanResult => ({
  tracks,
  rootName: "lib",
  totalFound: tracks.length,
  added: 0,
  modified: 0,
  removed: 0,
  failed: [],
});

/** A scan call the test settles by hand. */
interface PendingScan {
  root: string;
  resolve: (r: ScanResult) => void;
  reject: (e: unknown) => void;
}

interface Options {
  libraryRoot?: string | null;
  tagState?: (root: string) => LibraryStateV2 | null | Promise<never>;
  cache?: (root: string) => LibraryCacheV2 | null | Promise<LibraryCacheV2>;
  pick?: string | null;
}

function start(opts: Options = {}) {
  const scans: PendingScan[] = [];
  const host: FakeHost = installFakeHost(
    {
      load_settings: () => ({
        libraryRoot: opts.libraryRoot ?? null,
        closeAction: "exit",
        aiIncludeLyrics: false,
        autoStart: false,
      }),
      media_base_url: () => "http://127.0.0.1:9/",
      save_settings: () => null,
      pick_library_dir: () => opts.pick ?? null,
      read_tag_state: (a) => (opts.tagState ? opts.tagState(a.libraryRoot as string) : null),
      load_library_cache: (a) => (opts.cache ? opts.cache(a.libraryRoot as string) : null),
      write_tag_state: () => null,
      scan_library_v2_command: (a) =>
        new Promise<ScanResult>((resolve, reject) => scans.push({ root: a.libraryRoot as string, resolve, reject })),
    },
    { updater: { check: async () => null }, window: { isMaximized: async () => false } },
  );
  render(
    <ThemeProvider>
      <AppShell />
    </ThemeProvider>,
  );
  const count = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).length;
  const progress = (payload: object) => act(() => host.emit("scan_detail_progress", payload));
  return { host, scans, count, progress };
}

/** The web view's own confirmation box, answered by the test. */
function stubConfirm(...answers: boolean[]) {
  const confirm = vi.fn((_text: string) => answers.shift() ?? false);
  Object.defineProperty(window, "confirm", { value: confirm, configurable: true, writable: true });
  return confirm;
}

// The rows of the track list carry their track's id, which these tests make as "{root}/{name}".
const names = () =>
  Array.from(document.querySelectorAll("[data-track-id]")).map((row) =>
    row.getAttribute("data-track-id")!.split("/").pop(),
  );

describe("start-up and the first library", () => {
  it("without a root: settings open, nothing written; choosing a folder loads it, scans it and saves its tag state", async () => {
    const { host, scans, count } = start({ pick: "/lib", tagState: () => null, cache: () => null });
    const dialog = await screen.findByRole("dialog", { name: undefined });
    expect(within(dialog).getByText("设置")).toBeTruthy();
    expect(screen.getByTestId("settings-library-root").textContent).toBe("未设置曲库目录");

    fireEvent.click(screen.getByTitle("选择目录"));
    await waitFor(() => expect(screen.getByTestId("settings-library-root").textContent).toBe("/lib"));
    fireEvent.click(screen.getByText("确定"));

    await screen.findByText("已设置曲库目录");
    expect(host.calls.find((c) => c.cmd === "save_settings")?.args).toEqual({
      next: { libraryRoot: "/lib", closeAction: "exit", aiIncludeLyrics: false, autoStart: false },
    });
    await waitFor(() => expect(scans).toHaveLength(1));
    expect(host.log.indexOf("listen scan_detail_progress")).toBeLessThan(
      host.log.indexOf("invoke scan_library_v2_command"),
    );
    // The new library had no tag-state file: the page's document is stored there once.
    await waitFor(() => expect(count("write_tag_state")).toBe(1));
    const written = host.calls.find((c) => c.cmd === "write_tag_state")!.args as {
      libraryRoot: string;
      state: LibraryStateV2;
    };
    expect(written.libraryRoot).toBe("/lib");
    expect(written.state.tagGroups).toHaveLength(7);

    await act(async () => scans[0].resolve(result([track("/lib", "a.mp3"), track("/lib", "b.mp3")])));
    await waitFor(() => expect(names()).toEqual(["a.mp3", "b.mp3"]));
  });

  it("a failed library load shows the toast and never writes that root's tag state", async () => {
    const { count } = start({
      libraryRoot: "/lib",
      tagState: () => null,
      cache: () => Promise.reject("read library cache failed: x"),
    });
    await screen.findByText("加载失败: unknown error");
    await new Promise((r) => setTimeout(r, 500));
    expect(count("write_tag_state")).toBe(0);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  describe("the list shows that the library is loading until the load answers", () => {
    const loadingBlock = () => screen.queryByTestId("list-preparing");
    it.each([
      { outcome: "an answer with tracks", settle: "tracks", rows: ["c.mp3"], empty: false },
      { outcome: "an empty cache", settle: "empty", rows: [], empty: true },
      { outcome: "a failure", settle: "failure", rows: [], empty: true },
    ])("$outcome ends the busy state", async ({ settle, rows, empty }) => {
      let answer!: (c: LibraryCacheV2 | null) => void;
      let fail!: (e: unknown) => void;
      const held = new Promise<LibraryCacheV2 | null>((resolve, reject) => {
        answer = resolve;
        fail = reject;
      });
      const { host } = start({ libraryRoot: "/lib", tagState: () => null, cache: () => held as Promise<never> });
      await waitFor(() => expect(host.calls.some((c) => c.cmd === "load_library_cache")).toBe(true));
      const busy = await screen.findByTestId("list-preparing");
      expect(busy.getAttribute("aria-busy")).toBe("true");
      expect(busy.getAttribute("role")).toBe("status");
      expect(within(busy).getByText("正在加载音乐库...")).toBeTruthy();
      expect(screen.queryByText("暂无匹配结果")).toBeNull();

      await act(async () => {
        if (settle === "tracks") answer(cache([track("/lib", "c.mp3")]));
        else if (settle === "empty") answer(null);
        else fail("read library cache failed: x");
      });
      await waitFor(() => expect(loadingBlock()).toBeNull());
      expect(names()).toEqual(rows);
      expect(screen.queryByText("暂无匹配结果") !== null).toBe(empty);
    });

    it("is busy from the start while the settings that name the library have not answered", async () => {
      let answer!: (s: object) => void;
      installFakeHost(
        {
          load_settings: () => new Promise((resolve) => (answer = resolve)),
          media_base_url: () => "",
          read_tag_state: () => null,
          load_library_cache: () => cache([track("/lib", "c.mp3")]),
          write_tag_state: () => null,
        },
        { updater: { check: async () => null }, window: { isMaximized: async () => false } },
      );
      render(
        <ThemeProvider>
          <AppShell />
        </ThemeProvider>,
      );
      expect(within(screen.getByTestId("list-preparing")).getByText("正在加载音乐库...")).toBeTruthy();
      expect(screen.queryByText("暂无匹配结果")).toBeNull();
      await act(async () => answer({ libraryRoot: "/lib", closeAction: "exit" }));
      await waitFor(() => expect(names()).toEqual(["c.mp3"]));
      expect(loadingBlock()).toBeNull();
    });

    it("without a library root nothing is loading", async () => {
      start({ libraryRoot: null });
      await screen.findByTestId("settings-library-root");
      expect(loadingBlock()).toBeNull();
      expect(screen.getByText("暂无匹配结果")).toBeTruthy();
    });
  });

  it("a stored library loads its cache and its document, then writes it back once", async () => {
    const doc: LibraryStateV2 = { version: 2, tagGroups: [], audioAssignments: { k: ["t"] } };
    const { host, count } = start({
      libraryRoot: "/lib",
      tagState: () => doc,
      cache: () => cache([track("/lib", "c.mp3")]),
    });
    await waitFor(() => expect(names()).toEqual(["c.mp3"]));
    await waitFor(() => expect(count("write_tag_state")).toBe(1));
    expect(
      (host.calls.find((c) => c.cmd === "write_tag_state")!.args as { state: LibraryStateV2 }).state.audioAssignments,
    ).toEqual({
      k: ["t"],
    });
  });
});

describe("scans", () => {
  async function loaded(opts: Options = {}) {
    const s = start({ libraryRoot: "/a", tagState: () => null, cache: () => null, ...opts });
    await waitFor(() => expect(s.count("load_library_cache")).toBe(1));
    return s;
  }

  it("a second scan cannot start while one is pending", async () => {
    const { scans } = await loaded();
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    fireEvent.click(screen.getByText("扫描文件夹"));
    await screen.findByText(SCAN_BUSY_TEXT);
    expect(scans).toHaveLength(1);
  });

  it("a scan result for a root that is no longer current is dropped", async () => {
    const { scans } = await loaded({ pick: "/b" });
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    // While /a is scanned, the library is switched to /b.
    fireEvent.click(screen.getByText("设置曲库"));
    fireEvent.click(await screen.findByTitle("选择目录"));
    await waitFor(() => expect(screen.getByTestId("settings-library-root").textContent).toBe("/b"));
    fireEvent.click(screen.getByText("确定"));
    await screen.findByText("已设置曲库目录");
    await act(async () => scans[0].resolve(result([track("/a", "old.mp3")])));
    await new Promise((r) => setTimeout(r, 50));
    expect(names()).toEqual([]);
  });

  it("the first acoustid event shrinks the panel and shows the cached tracks once", async () => {
    let cached: TrackV2[] = [];
    const { scans, progress, count } = await loaded({ cache: () => cache(cached) });
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    progress({ phase: "fingerprint", current: 1, total: 2, path: "/a/x.mp3", message: "m", timestamp: 1 });
    expect(screen.getByRole("dialog", { name: "扫描曲库" })).toBeTruthy();
    cached = [track("/a", "x.mp3")];
    progress({ phase: "acoustid", current: 0, total: 2, path: null, message: "需要计算 2 个声纹", timestamp: 2 });
    progress({ phase: "acoustid", current: 1, total: 2, path: "/a/x.mp3", message: "计算声纹 1/2", timestamp: 3 });
    await screen.findByTestId("scan-card");
    await waitFor(() => expect(names()).toEqual(["x.mp3"]));
    expect(count("load_library_cache")).toBe(2);

    progress({ phase: "complete", current: 2, total: 2, path: null, message: "Added 2 tracks", timestamp: 4 });
    await act(async () => scans[0].resolve(result([track("/a", "x.mp3"), track("/a", "y.mp3")])));
    // Completion brings the full panel back; 确定 closes it without asking.
    const confirm = stubConfirm();
    fireEvent.click(await screen.findByText("确定"));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "扫描曲库" })).toBeNull());
    expect(confirm).not.toHaveBeenCalled();
    expect(names()).toEqual(["x.mp3", "y.mp3"]);
  });

  it("an early refresh that answers after the scan's result leaves the result in the list", async () => {
    let answerCache: (c: LibraryCacheV2) => void = () => {};
    let calls = 0;
    const { scans, progress } = await loaded({
      cache: () => (++calls === 1 ? null : new Promise<LibraryCacheV2>((r) => (answerCache = r))),
    });
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    progress({ phase: "acoustid", current: 0, total: 1, path: null, message: "需要计算 1 个声纹", timestamp: 1 });
    await waitFor(() => expect(calls).toBe(2));
    const done = { ...track("/a", "x.mp3"), acoustId: "with-id" };
    await act(async () => scans[0].resolve(result([done])));
    await waitFor(() => expect(names()).toEqual(["x.mp3"]));
    // The checkpoint's record of the same file, from before its acoustic id was known.
    await act(async () => answerCache(cache([track("/a", "x.mp3"), track("/a", "gone.mp3")])));
    await new Promise((r) => setTimeout(r, 50));
    expect(names()).toEqual(["x.mp3"]);
  });

  it("closing the finished panel before the scan has answered still applies its result", async () => {
    const { scans, progress } = await loaded();
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    progress({ phase: "complete", current: 1, total: 1, path: null, message: "Added 1 tracks", timestamp: 1 });
    const confirm = stubConfirm();
    fireEvent.click(await screen.findByText("确定"));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "扫描曲库" })).toBeNull());
    expect(confirm).not.toHaveBeenCalled();

    await act(async () => scans[0].resolve(result([track("/a", "late.mp3")])));
    await waitFor(() => expect(names()).toEqual(["late.mp3"]));
    expect(screen.queryByText("扫描已取消")).toBeNull();
  });

  it("cancel asks first, closes after 500 ms, drops the detached result and refuses scans until it settles", async () => {
    const { scans, progress } = await loaded();
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    progress({ phase: "fingerprint", current: 3, total: 9, path: null, message: "m", timestamp: 1 });

    const confirm = stubConfirm(false, true);
    fireEvent.click(screen.getByTitle("取消扫描"));
    expect(confirm.mock.calls[0][0]).toBe(
      "确定要取消扫描吗？\n\n已处理 3 / 9 个文件\n\n已处理的数据会自动保存，下次扫描时会继续。",
    );
    expect(screen.getByRole("dialog", { name: "扫描曲库" })).toBeTruthy();

    fireEvent.click(screen.getByTitle("取消扫描"));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "扫描曲库" })).toBeNull());
    progress({ phase: "acoustid", current: 0, total: 9, path: null, message: "late", timestamp: 2 });
    expect(screen.queryByRole("dialog", { name: "扫描曲库" })).toBeNull();

    fireEvent.click(screen.getByText("扫描文件夹"));
    await screen.findByText(SCAN_BUSY_TEXT);
    expect(scans).toHaveLength(1);

    await act(async () => scans[0].resolve(result([track("/a", "z.mp3")])));
    await screen.findByText("扫描已取消");
    expect(names()).toEqual([]);
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(2));
  });

  it("progress events that arrive within one render are all applied, in order", async () => {
    const { host, scans } = await loaded();
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    act(() => {
      host.emit("scan_detail_progress", {
        phase: "start",
        current: 0,
        total: 0,
        path: null,
        message: "准备",
        timestamp: 1000,
      });
      host.emit("scan_detail_progress", {
        phase: "listing",
        current: 3,
        total: 3,
        path: null,
        message: "发现 3 个文件",
        timestamp: 2000,
      });
      host.emit("scan_detail_progress", {
        phase: "fingerprint",
        current: 3,
        total: 3,
        path: "/a/c.mp3",
        message: "计算指纹 3/3",
        timestamp: 3000,
      });
      host.emit("scan_detail_progress", {
        phase: "acoustid",
        current: 0,
        total: 3,
        path: null,
        message: "需要计算 3 个声纹",
        timestamp: 4000,
      });
    });
    // The acoustid event shrinks the panel; restoring it shows every step as its events left it.
    fireEvent.click(await screen.findByTitle("恢复窗口"));
    const step = (id: string) => screen.getByTestId(`scan-step-${id}`);
    expect(within(step("start")).getByText(/\(1秒\)/)).toBeTruthy();
    expect(within(step("listing")).getByText("发现 3 个文件")).toBeTruthy();
    expect(within(step("fingerprint")).getByText("计算指纹 3/3")).toBeTruthy();
    expect(within(step("fingerprint")).getByText(/\(1秒\)/)).toBeTruthy();
  });

  it("a failed scan shows the error in the panel and the toast", async () => {
    const { scans } = await loaded();
    fireEvent.click(screen.getByText("扫描文件夹"));
    await waitFor(() => expect(scans).toHaveLength(1));
    await act(async () => scans[0].reject("无法写入目录 '/a': Permission denied"));
    await screen.findByText("扫描失败: 无法写入目录 '/a': Permission denied");
    expect(screen.getByText("权限不足")).toBeTruthy();
  });

  it("without a root the scan is refused", async () => {
    const { scans } = start();
    await screen.findByText("设置", { selector: "h2" });
    fireEvent.click(screen.getByText("取消"));
    fireEvent.click(screen.getByText("扫描文件夹"));
    await screen.findByText("请先设置曲库目录");
    expect(scans).toHaveLength(0);
  });
});
