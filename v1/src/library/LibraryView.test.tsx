import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import type { TrackV2 } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import {
  EMPTY_METADATA_FILTER,
  type LibraryActions,
  type LibraryViewProps,
  type ListControls,
  type SortBy,
  type SortOrder,
} from "./listTypes";
import { LibraryView, type LibraryExtraActions } from "./LibraryView";
import { defaultTagState } from "../tags/tagModel";
import { track } from "./testTracks.testutil";
import { WAIT_MS } from "../testWaits.testutil";
import { TrackRow } from "./TrackRow";
import { sortCollator, sortTracks } from "./listPipeline";
import { PREPARE_IN_SLICES_FROM } from "./usePreparedList";
import type { LibraryStateV2 } from "../foundation/records";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const wrap = (ui: ReactElement) => render(<ThemeProvider>{ui}</ThemeProvider>);

function actions(): LibraryActions {
  const names = [
    "onScanFolder",
    "onOpenLibrarySettings",
    "onResizeStart",
    "onToggleSelect",
    "onClearSelection",
    "onSetAllInView",
    "onToggleFilterTag",
    "onToggleFilterUntagged",
    "onClearTagFilter",
    "onSelectDir",
    "onToggleExpandDir",
    "onSearchValueChange",
    "onSearchTypeChange",
    "onMetadataFilterChange",
    "onSortByChange",
    "onSortOrderToggle",
    "onPageChange",
    "onPageSizeChange",
    "onQuickTag",
    "onTracksTouched",
    "onOpenMeta",
    "onDeleteTrack",
    "onSetToast",
    "onReplaceTrack",
    "onUpdateTracks",
    "deleteTrack",
    "setTrackLyrics",
    "setLyricsLoading",
  ];
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as unknown as LibraryActions;
}

function props(allTracks: TrackV2[], over: Partial<ListControls> = {}, state = defaultTagState()): LibraryViewProps {
  return {
    titleBar: null,
    allTracks,
    state,
    setState: vi.fn(),
    libraryRoot: "/lib",
    mediaBaseUrl: "",
    scanProgressDetail: null,
    isScanning: false,
    controls: {
      searchType: "all",
      searchValue: "",
      metadataFilter: EMPTY_METADATA_FILTER,
      selectedTagIds: new Set(),
      filterUntagged: false,
      selectedDir: "",
      expandedDirs: new Set(["__root__"]),
      sortBy: "name",
      sortOrder: "asc",
      currentPage: 1,
      pageSize: 20,
      ...over,
    },
    selectedIds: new Set(),
    sidebarWidth: 240,
    isResizing: false,
    trackLyrics: new Map(),
    lyricsLoading: false,
    player: { currentId: null, isPlaying: false, playCountMap: {}, lastPlayedMap: {} },
    actions: actions(),
  };
}

const library = () =>
  Array.from({ length: 25 }, (_, i) =>
    track(`${i < 20 ? "pop" : "rock"}/song${i}.mp3`, { title: `Song ${i}`, acoustId: `k${i}` }),
  );

describe("LibraryView", () => {
  it("never shows a page past the last one", () => {
    wrap(<LibraryView {...props(library(), { currentPage: 9 })} />);
    expect(screen.getByText("共 25 条，第 21-25 条")).toBeTruthy();
    expect(screen.getByRole("button", { name: "2" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getAllByText(/^Song \d+$/)).toHaveLength(5);
  });

  it("a lyric search shows the lyrics loading, not an empty result, until the texts are read", () => {
    const p = props(library(), { searchType: "lyric", searchValue: "月亮" });
    const view = wrap(<LibraryView {...p} lyricsLoading />);
    expect(screen.getByText("正在加载歌词...")).toBeTruthy();
    expect(screen.queryByText("暂无匹配结果")).toBeNull();
    view.rerender(
      <ThemeProvider>
        <LibraryView {...p} lyricsLoading={false} />
      </ThemeProvider>,
    );
    expect(screen.getByText("暂无匹配结果")).toBeTruthy();
  });

  it("returns to page 1 when the search changes, not on the first render", () => {
    const p = props(library(), { currentPage: 2 });
    const view = wrap(<LibraryView {...p} />);
    expect(p.actions.onPageChange).not.toHaveBeenCalled();
    view.rerender(
      <ThemeProvider>
        <LibraryView {...p} controls={{ ...p.controls, searchValue: "song 2" }} />
      </ThemeProvider>,
    );
    expect(p.actions.onPageChange).toHaveBeenCalledWith(1);
  });

  it("asks a folder play with the number of library tracks it queues, whatever the filters", async () => {
    // Only "pop/song0" carries the selected tag, so the view shows one pop track of twenty.
    const state: LibraryStateV2 = { ...defaultTagState(), audioAssignments: { k0: ["mood:happy"] } };
    const p = props(library(), { selectedTagIds: new Set(["mood:happy"]) }, state);
    const onPlayDir = vi.fn();
    const extra: LibraryExtraActions = { onPlayDir };
    const asked: unknown[][] = [];
    const host = installFakeHost({}, { dialog: { message: (...a: unknown[]) => (asked.push(a), true) } });
    wrap(<LibraryView {...p} extraActions={extra} />);
    const pop = screen.getByTitle("pop").closest("[role=treeitem]") as HTMLElement;
    expect(within(pop).getByText("1/1")).toBeTruthy();
    fireEvent.click(within(pop).getByTitle("播放该目录 (20首)"));
    await vi.waitFor(() => expect(onPlayDir).toHaveBeenCalledWith("pop"), { timeout: WAIT_MS });
    expect(asked[0][0]).toContain('确定要用"pop"目录下的 20 首歌曲替换当前播放队列吗？');
    expect(asked[0][1]).toMatchObject({ title: "确认", kind: "warning" });
    host.remove();
    expect(screen.getByText("无标签(0)")).toBeTruthy();
    expect(screen.getByText("开心(1)")).toBeTruthy();
  });

  it("hands the page's ids to select-all and marks it indeterminate with part of the page selected", () => {
    const p = props(library(), {});
    const tracks = p.allTracks;
    wrap(<LibraryView {...p} selectedIds={new Set([tracks[0].id])} />);
    const box = screen.getByLabelText("Select all") as HTMLInputElement;
    expect(box.indeterminate).toBe(true);
    fireEvent.click(box);
    const [checked, ids] = (p.actions.onSetAllInView as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(checked).toBe(true);
    expect(ids).toHaveLength(20);
  });
});

describe("LibraryView with a large list", () => {
  const rerender = (view: ReturnType<typeof wrap>, p: LibraryViewProps) =>
    view.rerender(
      <ThemeProvider>
        <LibraryView {...p} />
      </ThemeProvider>,
    );
  const shownTitles = () => screen.queryAllByText(/^big \d+$/i).map((e) => e.textContent);
  const rowIds = () => Array.from(document.querySelectorAll("[data-track-id]"), (r) => r.getAttribute("data-track-id"));
  // Timer tasks by hand and a clock that moves one ms per look, so that every slice does the
  // same few steps whatever the machine's speed.
  const steppedSlices = () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => ++clock);
  };

  it("prepares a new large list in timer tasks, showing neither rows nor no result meanwhile", () => {
    vi.useFakeTimers();
    const n = PREPARE_IN_SLICES_FROM + 500;
    // Titles out of order, with digit runs and case the collator orders.
    const big = Array.from({ length: n }, (_, i) =>
      track(`d${i % 7}/f${i}.mp3`, { title: `${i % 2 ? "big" : "Big"} ${(i * 7919) % n}` }),
    );
    const p = props([]);
    const view = wrap(<LibraryView {...p} />);
    rerender(view, { ...p, allTracks: big });
    expect(shownTitles()).toEqual([]);
    expect(screen.queryByText("暂无匹配结果")).toBeNull();
    expect(screen.getByTestId("list-preparing").getAttribute("aria-busy")).toBe("true");

    act(() => vi.runAllTimers());
    expect(screen.getByText(`共 ${n} 条，第 1-20 条`)).toBeTruthy();
    const expected = sortTracks(big, "name", "asc", {}, sortCollator())
      .slice(0, 20)
      .map((t) => t.title);
    expect(shownTitles()).toEqual(expected);

    // A small list is shown in the same render.
    rerender(view, { ...p, allTracks: library() });
    expect(screen.getByText("共 25 条，第 1-20 条")).toBeTruthy();
  });

  // The sidebar's counts as shown: the root row's and every tag chip's.
  const sidebarCounts = () => {
    const sidebar = within(screen.getByRole("complementary"));
    const root = sidebar.getByText("根目录").closest("[role=treeitem]")!.textContent!.replace("根目录", "");
    const chips = within(sidebar.getByRole("region", { name: "标签" }))
      .getAllByRole("button")
      .map((b) => b.textContent!)
      .filter((t) => !["清空筛选", "管理", "自动标签"].includes(t));
    return { root, chips };
  };
  const noZeroCounts = ({ root, chips }: { root: string; chips: string[] }) => {
    expect(root).not.toMatch(/\d/);
    for (const chip of chips) expect(chip).not.toMatch(/\(\d+\)/);
  };

  it.each(["asc", "desc"] as const)(
    "on the first look shows the first page (%s) before the rest is prepared, the same rows after",
    (sortOrder) => {
      steppedSlices();
      const n = PREPARE_IN_SLICES_FROM * 3;
      const big = Array.from({ length: n }, (_, i) =>
        track(`d${i % 7}/f${i}.mp3`, { title: `${i % 2 ? "big" : "Big"} ${(i * 7919) % n}`, acoustId: `k${i}` }),
      );
      // Every third track is happy, every fifth calm.
      const audioAssignments = Object.fromEntries(
        big.flatMap((t, i) =>
          i % 3 === 0 || i % 5 === 0
            ? [[t.acoustId, [...(i % 3 ? [] : ["mood:happy"]), ...(i % 5 ? [] : ["mood:calm"])]]]
            : [],
        ),
      );
      const tagged = Object.keys(audioAssignments).length;
      const p = props([], {}, { ...defaultTagState(), audioAssignments });
      const sorted = { ...p, controls: { ...p.controls, sortOrder } };
      const view = wrap(<LibraryView {...sorted} />);
      rerender(view, { ...sorted, allTracks: big });
      const expected = sortTracks(big, "name", sortOrder, {}, sortCollator())
        .slice(0, 20)
        .map((t) => t.title);
      let timers = 0;
      while (shownTitles().length === 0 && timers < 10_000) {
        noZeroCounts(sidebarCounts());
        act(() => vi.advanceTimersToNextTimer());
        timers++;
      }
      expect(shownTitles()).toEqual(expected);
      expect(screen.getByText(`共 ${n} 条，第 1-20 条`)).toBeTruthy();
      // The counts are not known until the preparation is done: neither the root row nor a chip
      // shows a number meanwhile, and both say that they are busy.
      noZeroCounts(sidebarCounts());
      const sidebar = screen.getByRole("complementary");
      expect(sidebar.querySelectorAll('[aria-busy="true"]').length).toBeGreaterThan(1);

      act(() => vi.runAllTimers());
      expect(shownTitles()).toEqual(expected);
      const { root, chips } = sidebarCounts();
      expect(root).toBe(`${tagged}/${n}`);
      expect(chips).toContain(`无标签(${n - tagged})`);
      expect(chips).toContain(`开心(${Math.ceil(n / 3)})`);
      expect(chips).toContain(`平静(${Math.ceil(n / 5)})`);
      expect(chips).toContain("悲伤(0)");
      expect(sidebar.querySelector('[aria-busy="true"]')).toBeNull();
    },
  );

  it("shows no sidebar counts while the library loads", () => {
    const p = props([]);
    const view = wrap(<LibraryView {...p} libraryLoading />);
    noZeroCounts(sidebarCounts());
    rerender(view, { ...p, allTracks: library() });
    expect(sidebarCounts().root).toBe("0/25");
    expect(sidebarCounts().chips).toContain("无标签(25)");
  });

  it("with a search typed on the first look keeps the first rows until the search's result, built in slices", () => {
    steppedSlices();
    const n = PREPARE_IN_SLICES_FROM * 2;
    const big = Array.from({ length: n }, (_, i) => track(`d${i % 7}/f${i}.mp3`, { title: `big ${(i * 7919) % n}` }));
    const p = props([]);
    const view = wrap(<LibraryView {...p} />);
    rerender(view, { ...p, allTracks: big });
    const sortedBig = sortTracks(big, "name", "asc", {}, sortCollator());
    const firstRows = sortedBig.slice(0, 20).map((t) => t.id);
    let timers = 0;
    while (rowIds().length === 0 && timers < 10_000) {
      act(() => vi.advanceTimersToNextTimer());
      timers++;
    }
    expect(rowIds()).toEqual(firstRows);

    const matching = sortedBig.filter((t) => t.title!.startsWith("big 1"));
    const result = `共 ${matching.length} 条，第 1-20 条`;
    const searching = { ...p, allTracks: big, controls: { ...p.controls, searchValue: "big 1" } };
    rerender(view, searching);
    // Each timer task does a slice of the preparation and then of the search texts; until the last
    // one the first rows stay, and the list never says that it is loading again.
    timers = 0;
    while (!screen.queryByText(result) && timers < 10_000) {
      expect(rowIds()).toEqual(firstRows);
      expect(screen.queryByTestId("list-preparing")).toBeNull();
      act(() => vi.advanceTimersToNextTimer());
      timers++;
    }
    expect(timers).toBeGreaterThan(2);
    expect(rowIds()).toEqual(matching.slice(0, 20).map((t) => t.id));
    // A longer search typed on the shown result narrows it at once.
    rerender(view, { ...searching, controls: { ...searching.controls, searchValue: "big 19" } });
    const narrower = matching.filter((t) => t.title!.startsWith("big 19"));
    expect(screen.getByText(`共 ${narrower.length} 条，第 1-20 条`)).toBeTruthy();
  });

  describe("on the first look, with a control changed", () => {
    const n = PREPARE_IN_SLICES_FROM * 2;
    // Titles, artists and tags in orders of their own; every third track is happy.
    const big = Array.from({ length: n }, (_, i) =>
      track(`d${i % 7}/f${i}.mp3`, {
        title: `big ${(i * 7919) % n}`,
        artist: `artist ${(i * 31) % 97}`,
        acoustId: `k${i}`,
      }),
    );
    const state: LibraryStateV2 = {
      ...defaultTagState(),
      audioAssignments: Object.fromEntries(big.filter((_, i) => i % 3 === 0).map((t) => [t.acoustId, ["mood:happy"]])),
    };
    const happy = (t: TrackV2) => state.audioAssignments[t.acoustId!] !== undefined;
    const sorted = (by: SortBy, order: SortOrder) => sortTracks(big, by, order, {}, sortCollator());
    const ids = (list: readonly TrackV2[]) => list.map((t) => t.id);

    // The change, the rows it shows once the list is ready, and its pager.
    const cases: [string, Partial<ListControls>, string[], string][] = [
      [
        "a tag chip",
        { selectedTagIds: new Set(["mood:happy"]) },
        ids(sorted("name", "asc").filter(happy).slice(0, 20)),
        `共 ${big.filter(happy).length} 条，第 1-20 条`,
      ],
      ["the sort key", { sortBy: "artist" }, ids(sorted("artist", "asc").slice(0, 20)), `共 ${n} 条，第 1-20 条`],
      ["the sort order", { sortOrder: "desc" }, ids(sorted("name", "desc").slice(0, 20)), `共 ${n} 条，第 1-20 条`],
      ["a later page", { currentPage: 3 }, ids(sorted("name", "asc").slice(40, 60)), `共 ${n} 条，第 41-60 条`],
      ["the page size", { pageSize: 50 }, ids(sorted("name", "asc").slice(0, 50)), `共 ${n} 条，第 1-50 条`],
      [
        "a tag chip and the sort key",
        { selectedTagIds: new Set(["mood:happy"]), sortBy: "artist" },
        ids(sorted("artist", "asc").filter(happy).slice(0, 20)),
        `共 ${big.filter(happy).length} 条，第 1-20 条`,
      ],
    ];
    it.each(cases)("keeps the rows on screen after %s until its result, which is right", (_, change, result, pager) => {
      steppedSlices();
      const p = props([], {}, state);
      const view = wrap(<LibraryView {...p} />);
      rerender(view, { ...p, allTracks: big });
      const firstRows = ids(sorted("name", "asc").slice(0, 20));
      let timers = 0;
      while (rowIds().length === 0 && timers < 10_000) {
        act(() => vi.advanceTimersToNextTimer());
        timers++;
      }
      expect(rowIds()).toEqual(firstRows);

      rerender(view, { ...p, allTracks: big, controls: { ...p.controls, ...change } });
      // Each timer task does a slice of the preparation. Until the result the first rows stay (or,
      // for a new order, that order's first page, found ahead), and the list never says again that
      // it is loading.
      const seen = new Set<string>();
      timers = 0;
      while (!screen.queryByText(pager) || rowIds().join() !== result.join()) {
        const shown = rowIds().join();
        expect(screen.queryByTestId("list-preparing")).toBeNull();
        expect([firstRows.join(), result.join()]).toContain(shown);
        seen.add(shown);
        act(() => vi.advanceTimersToNextTimer());
        if (++timers > 10_000) throw new Error("no result");
      }
      // The result waited for at least one slice.
      expect(seen.has(firstRows.join())).toBe(true);
      act(() => vi.runAllTimers());
      expect(rowIds()).toEqual(result);
      expect(screen.getByText(pager)).toBeTruthy();
    });
  });
});

describe("TrackRow tag picker", () => {
  const state: LibraryStateV2 = { ...defaultTagState(), audioAssignments: { k: ["mood:sad", "deleted:tag"] } };
  const t = track("a/x.mp3", { acoustId: "k", title: "X" });

  function row(onSetTags: (ids: string[]) => void) {
    return wrap(
      <TrackRow
        track={t}
        selected={false}
        active={false}
        even
        state={state}
        searchValue=""
        searchType="all"
        visibleFields={[]}
        trackLyrics={new Map()}
        onToggleSelected={() => {}}
        onDoubleClick={() => {}}
        onSetTags={onSetTags}
        onOpenMeta={() => {}}
        onMoveToDirectory={() => {}}
        onAddToPlaylist={() => {}}
      />,
    );
  }

  it("changes nothing when a tag is added and removed again", () => {
    const onSetTags = vi.fn();
    row(onSetTags);
    fireEvent.click(screen.getByLabelText("添加或编辑标签"));
    const picker = screen.getByRole("dialog", { name: "标签选择" });
    fireEvent.click(within(picker).getByText("开心"));
    fireEvent.click(within(picker).getByText("开心"));
    fireEvent.pointerDown(document.body);
    expect(onSetTags).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog", { name: "标签选择" })).toBeNull();
  });

  it("applies the working set on an outside press, dropping ids no group defines", () => {
    const onSetTags = vi.fn();
    row(onSetTags);
    fireEvent.click(screen.getByLabelText("添加或编辑标签"));
    const picker = screen.getByRole("dialog", { name: "标签选择" });
    fireEvent.change(within(picker).getByPlaceholderText("搜索标签..."), { target: { value: "開" } });
    expect(within(picker).queryByText("悲伤")).toBeNull();
    fireEvent.click(within(picker).getByText("开心"));
    fireEvent.pointerDown(document.body);
    expect(onSetTags).toHaveBeenCalledWith(["mood:sad", "mood:happy"]);
  });

  it("opens the context menu on a right click", () => {
    row(() => {});
    fireEvent.contextMenu(screen.getByText("X"));
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((b) => b.textContent),
    ).toEqual(["查看信息", "添加到播放队列", "移动到目录"]);
  });
});
