import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { installFakeHost, type FakeHost } from "../foundation/fakeBridge.testutil";
import { Openings } from "../foundation/openings.testutil";
import type { DuplicateCheckResult, DuplicateGroup, TrackV2 } from "../foundation/records";
import { track } from "../library/testTracks.testutil";
import { duplicateGroup } from "./duplicateGroup.testutil";
import { defaultTagState, type TagStateDocument } from "../tags/tagModel";
import { DuplicateManager } from "./DuplicateManager";

let host: FakeHost | null = null;
afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
});

const mp3 = track("a.mp3", { format: "mp3", bitrate: 128, size: 2_000_000, acoustId: "k-mp3" });
const flac = track("b.flac", { format: "flac", size: 6_000_000, acoustId: "k-flac" });
const copy1 = track("x.mp3", { format: "mp3", bitrate: 320, size: 1000, acoustId: "k-x" });
const copy2 = track("y.mp3", { format: "mp3", bitrate: 320, size: 1000, acoustId: "k-x" });
const copy3 = track("z.mp3", { format: "mp3", bitrate: 320, size: 1000, acoustId: "k-x" });

function groupOf(id: string, tracks: TrackV2[], best: number, dupType: "certain" | "possible"): DuplicateGroup {
  return duplicateGroup(tracks, {
    groupId: id,
    dupType,
    reason: dupType === "certain" ? "fileHash" : "metadata",
    bestQualityIndex: best,
  });
}

const RESULT: DuplicateCheckResult = {
  certainGroups: [groupOf("g-copy", [copy1, copy2, copy3], 2, "certain")],
  possibleGroups: [groupOf("g-song", [mp3, flac], 1, "possible")],
};

function setUp(commands: Parameters<typeof installFakeHost>[0] = {}) {
  host = installFakeHost({
    find_all_duplicates_with_progress: (_, h) => {
      h.emit("duplicate_check_progress", {
        phase: "scanning",
        current: 1,
        total: 2,
        groupId: null,
        message: "正在扫描重复文件...",
      });
      return RESULT;
    },
    get_ignored_duplicates: () => [],
    ...commands,
  });
  const refreshed = vi.fn(async () => {});
  let doc: TagStateDocument = defaultTagState();
  function Harness() {
    const [tagState, setTagState] = useState<TagStateDocument>({
      ...defaultTagState(),
      audioAssignments: { "k-mp3": ["t1"], "k-flac": ["t2"] },
    });
    doc = tagState;
    return (
      <DuplicateManager
        isOpen
        onClose={() => {}}
        mediaBaseUrl=""
        libraryRoot="/lib"
        tagState={tagState}
        setTagState={setTagState}
        onPauseMainPlayer={() => {}}
        onRefreshLibrary={refreshed}
      />
    );
  }
  render(
    <ThemeProvider>
      <Harness />
    </ThemeProvider>,
  );
  return { refreshed, doc: () => doc };
}

async function check() {
  fireEvent.click(screen.getByRole("button", { name: "开始检测" }));
  await screen.findByText("一定重复 1 组 · 可能重复 1 组 · 已忽略 0 组");
}

function rowOf(absPath: string) {
  return screen.getAllByTestId("duplicate-row").find((r) => r.dataset.absPath === absPath)!;
}

describe("DuplicateManager", () => {
  it("lists the groups with the recommended copy first and its keep reason", async () => {
    setUp();
    await check();
    fireEvent.click(screen.getByRole("tab", { name: /可能重复/ }));
    const rows = screen.getAllByTestId("duplicate-row");
    expect(rows.map((r) => r.dataset.absPath)).toEqual([flac.absPath, mp3.absPath]);
    expect(rows[0].textContent).toContain("[推荐保留：无损音质]");
    expect(within(rows[1]).getByText("1 标签")).toBeTruthy();
    expect(screen.getByText("忽略此重复")).toBeTruthy();
  });

  it("deletes the suggested copies, refreshes, and merges their tags into the kept key", async () => {
    const { refreshed, doc } = setUp({ batch_delete_tracks: (args) => args.absPaths });
    await check();
    fireEvent.click(screen.getByRole("tab", { name: /可能重复/ }));
    fireEvent.click(screen.getByRole("button", { name: "勾选推荐删除" }));
    expect(screen.getByText(/将删除 1 个文件/)).toBeTruthy();
    expect(screen.getByText("可节省: 1.9 MB")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "删除选中音乐 (1)" }));
    const ask = screen.getByRole("dialog", { name: "确认删除" });
    expect(ask.textContent).toContain("将删除 可能重复 中的以下 1 个文件（含同名歌词文件）：");
    fireEvent.click(within(ask).getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "确认删除" })).toBeNull());
    expect(host!.calls.find((c) => c.cmd === "batch_delete_tracks")!.args).toEqual({
      absPaths: [mp3.absPath],
      deleteLyrics: true,
      libraryRoot: "/lib",
      mergeTagsFor: { [mp3.absPath]: "k-flac" },
    });
    expect(refreshed).toHaveBeenCalledTimes(1);
    expect(doc().audioAssignments).toEqual({ "k-flac": ["t2", "t1"] });
    expect(await screen.findByText("未发现可能重复的音乐")).toBeTruthy();
  });

  it("after a partly failed deletion keeps the confirmation for the files still there", async () => {
    const failing = `部分文件删除失败:\n${copy2.absPath}: 删除失败 - busy`;
    const { refreshed } = setUp({
      batch_delete_tracks: () => {
        throw failing;
      },
    });
    await check();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(within(rowOf(copy1.absPath)).getByRole("checkbox"));
    fireEvent.click(within(rowOf(copy2.absPath)).getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "删除选中音乐 (2)" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "确认删除" })).getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(refreshed).toHaveBeenCalledTimes(1));
    expect(error).toHaveBeenCalledWith("删除失败:", failing);
    // The group lost the copy that is gone; the one that failed is still to be deleted.
    await waitFor(() => expect(screen.getAllByTestId("duplicate-row")).toHaveLength(2));
    const ask = screen.getByRole("dialog", { name: "确认删除" });
    expect(ask.textContent).toContain(copy2.absPath);
    expect(ask.textContent).not.toContain(copy1.absPath);
    error.mockRestore();
  });

  it("closes the confirmation when a partly failed deletion leaves nothing to delete", async () => {
    const { doc } = setUp({
      batch_delete_tracks: () => {
        throw `部分文件删除失败:\n${flac.absPath}: 删除失败 - busy`;
      },
    });
    await check();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("tab", { name: /可能重复/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: "全选" }));
    fireEvent.click(screen.getByRole("button", { name: "删除选中音乐 (2)" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "确认删除" })).getByRole("button", { name: "确认删除" }));
    expect(await screen.findByText("未发现可能重复的音乐")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "确认删除" })).toBeNull();
    // The merge ran before the files were touched: the page's copy has it too.
    expect(doc().audioAssignments).toEqual({ "k-flac": ["t2", "t1"] });
    error.mockRestore();
  });

  it("ignores a possible group and restores it from the ignored tab", async () => {
    const ignored = [{ groupId: "g-song", reason: "metadata", filePaths: [mp3.absPath, flac.absPath], ignoredAt: 1 }];
    let list: typeof ignored = [];
    setUp({
      ignore_duplicate_group: () => {
        list = ignored;
        return null;
      },
      unignore_duplicate_group: () => {
        list = [];
        return null;
      },
      get_ignored_duplicates: () => list,
    });
    await check();
    fireEvent.click(screen.getByRole("tab", { name: /可能重复/ }));
    fireEvent.click(screen.getByText("忽略此重复"));
    await screen.findByText("一定重复 1 组 · 可能重复 0 组 · 已忽略 1 组");
    expect(host!.calls.find((c) => c.cmd === "ignore_duplicate_group")!.args).toEqual({
      groupId: "g-song",
      reason: "metadata",
      filePaths: [mp3.absPath, flac.absPath],
    });
    fireEvent.click(screen.getByRole("tab", { name: /已忽略/ }));
    const card = screen.getByTestId("ignored-group");
    expect(card.textContent).toContain("歌曲信息相同");
    expect(card.textContent).toContain("2 个文件");
    fireEvent.click(within(card).getByText("取消忽略"));
    await screen.findByText("暂无忽略的重复");
    expect(host!.calls.find((c) => c.cmd === "unignore_duplicate_group")!.args).toEqual({ groupId: "g-song" });
  });

  it.each([
    ["scanning", 1, 2, "扫描重复文件", "50%"],
    ["calculating", 2, 3, "计算声纹相似度", "67%"],
    ["complete", 0, 0, "检测完成", "0%"],
  ])(
    "shows %s progress while the check runs, in the dialog and in the card",
    async (phase, current, total, title, percent) => {
      let answer: (r: DuplicateCheckResult) => void = () => {};
      setUp({ find_all_duplicates_with_progress: () => new Promise((resolve) => (answer = resolve)) });
      fireEvent.click(screen.getByRole("button", { name: "开始检测" }));
      expect(await screen.findByText("正在检测重复文件...")).toBeTruthy();
      expect(screen.getByTestId("duplicate-summary").textContent).toBe("加载中...");
      await act(async () =>
        host!.emit("duplicate_check_progress", {
          phase,
          current,
          total,
          groupId: null,
          message: "正在计算第 1/2 组...",
        }),
      );
      const view = screen.getByTestId("duplicate-progress");
      expect(view.textContent).toContain(title);
      expect(view.textContent).toContain(percent);
      expect(view.textContent).toContain(`${current} / ${total}`);
      fireEvent.click(screen.getByRole("button", { name: "最小化" }));
      expect(screen.getByTestId("duplicate-card").textContent).toContain("检测中...正在计算第 1/2 组...");
      await act(async () => answer(RESULT));
      expect(screen.getByTestId("duplicate-card").textContent).toContain("一定重复: 1 组可能重复: 1 组已忽略: 0 组");
    },
  );

  it("shows the error with a retry, and minimises into a card", async () => {
    setUp({
      find_all_duplicates_with_progress: () => {
        throw "library root not set";
      },
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "开始检测" }));
    expect(await screen.findByText("library root not set")).toBeTruthy();
    expect(screen.getByRole("button", { name: "重试" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "最小化" }));
    expect(screen.getByTestId("duplicate-card").textContent).toContain("点击恢复继续操作");
    fireEvent.click(screen.getByRole("button", { name: "恢复" }));
    expect(screen.queryByTestId("duplicate-card")).toBeNull();
    expect(screen.getByRole("dialog", { name: "音乐去重" })).toBeTruthy();
    error.mockRestore();
  });

  it("renders only the groups in view of a long list", async () => {
    const many: DuplicateGroup[] = Array.from({ length: 3000 }, (_, i) =>
      groupOf(`g${i}`, [track(`m/${i}a.mp3`), track(`m/${i}b.mp3`)], 0, "certain"),
    );
    setUp({ find_all_duplicates_with_progress: () => ({ certainGroups: many, possibleGroups: [] }) });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "开始检测" })));
    await screen.findByText("一定重复 3000 组 · 可能重复 0 组 · 已忽略 0 组");
    const shown = screen.getAllByTestId("duplicate-group").length;
    expect(shown).toBeGreaterThan(0);
    expect(shown).toBeLessThan(50);
  });

  it("opens again without the last opening's preview: nothing plays and the main player is not paused", async () => {
    host = installFakeHost({ find_all_duplicates_with_progress: () => RESULT, get_ignored_duplicates: () => [] });
    const paused = vi.fn();
    const committed: string[] = [];
    render(
      <Openings
        initial={{ isOpen: true }}
        states={{ close: { isOpen: false }, reopen: { isOpen: true } }}
        field={() => screen.queryByTestId("duplicate-preview")}
        committed={committed}
      >
        {(shown) => (
          <DuplicateManager
            isOpen={shown.isOpen}
            onClose={() => {}}
            mediaBaseUrl="http://127.0.0.1:1"
            libraryRoot="/lib"
            tagState={defaultTagState()}
            setTagState={() => {}}
            onPauseMainPlayer={paused}
            onRefreshLibrary={async () => {}}
          />
        )}
      </Openings>,
    );
    await check();
    fireEvent.click(within(rowOf(copy1.absPath)).getByRole("button", { name: "播放" }));
    expect(screen.getByTestId("duplicate-preview").textContent).toContain(copy1.name);
    expect(paused).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed.length).toBeGreaterThan(0);
    expect(committed.filter((text) => text.includes(copy1.name))).toEqual([]);
    expect(paused).toHaveBeenCalledTimes(1);
  });
});
