import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import type { TrackV2 } from "../foundation/records";
import { defaultTagState } from "../tags/tagModel";
import { LibraryView } from "./LibraryView";
import { SearchBox } from "./SearchBox";
import type { LibraryActions } from "./listTypes";
import { plainTrack } from "./testTracks.testutil";
import { useListControls } from "./useListControls";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// 100 tracks: artist00..artist09 times 专辑00..专辑09, one track for each pair.
const TRACKS: TrackV2[] = Array.from({ length: 100 }, (_, i) => {
  const two = (n: number) => String(n).padStart(2, "0");
  return plainTrack(`lib/t${i}.mp3`, { artist: `artist${two(i % 10)}`, album: `专辑${two(Math.floor(i / 10))}` });
});

const noop = () => {};

/** The library view wired to the shell's own list controls, as the application shell wires them. */
function Shell({ sent, fromElsewhere }: { sent: string[]; fromElsewhere?: string }) {
  const list = useListControls(noop);
  const { selectedIds, ...controls } = list.state;
  const actions = {
    ...Object.fromEntries(
      ["onScanFolder", "onOpenLibrarySettings", "onResizeStart", "onQuickTag", "onTracksTouched", "onOpenMeta"]
        .concat(["onDeleteTrack", "onSetToast", "onReplaceTrack", "onUpdateTracks", "deleteTrack"])
        .map((n) => [n, noop]),
    ),
    ...list.actions,
    onSearchValueChange: (text: string) => {
      sent.push(text);
      list.actions.onSearchValueChange(text);
    },
  } as LibraryActions;
  return (
    <>
      {fromElsewhere !== undefined ? (
        <button type="button" onClick={() => list.actions.onSearchValueChange(fromElsewhere)}>
          elsewhere
        </button>
      ) : null}
      <LibraryView
        titleBar={null}
        allTracks={TRACKS}
        state={defaultTagState()}
        setState={noop}
        libraryRoot="/lib"
        mediaBaseUrl=""
        scanProgressDetail={null}
        isScanning={false}
        controls={controls}
        selectedIds={selectedIds}
        sidebarWidth={240}
        isResizing={false}
        trackLyrics={list.trackLyrics}
        lyricsLoading={list.lyricsLoading}
        player={{ currentId: null, isPlaying: false, playCountMap: {}, lastPlayedMap: {} }}
        actions={actions}
      />
    </>
  );
}

function mount(fromElsewhere?: string) {
  const sent: string[] = [];
  render(
    <ThemeProvider>
      <Shell sent={sent} fromElsewhere={fromElsewhere} />
    </ThemeProvider>,
  );
  return { sent, field: screen.getByPlaceholderText("搜索...") as HTMLInputElement };
}

/** The number of tracks the pager counts, 0 for an empty list. */
function listed(): number {
  const m = /共 (\d+) 条/.exec(document.body.textContent ?? "");
  return m ? Number(m[1]) : 0;
}

/**
 * Waits `gap` ms, then types one key. Both happen in one batch of work, as in the browser when a
 * key arrives while the page is still showing the text the search delay has just applied.
 */
function typeKey(field: HTMLInputElement, key: string, gap: number) {
  act(() => {
    vi.advanceTimersByTime(gap);
    fireEvent.input(field, { target: { value: field.value + key } });
  });
}

function settle() {
  act(() => {
    vi.advanceTimersByTime(1000);
  });
}

describe("search field", () => {
  // Gaps between keys around the 150 ms delay: the delay runs out right before some keys.
  const rhythms: [string, number[]][] = [
    ["30 ms", [30]],
    ["150 ms", [150]],
    ["250 ms", [250]],
    ["mixed", [30, 150, 149, 151, 250, 100, 160, 40]],
  ];
  it.each(rhythms)("keeps every key typed %s apart and searches the whole text", (_, gaps) => {
    const { field } = mount();
    const text = "artist07 专辑00";
    [...text].forEach((key, i) => {
      typeKey(field, key, gaps[i % gaps.length]);
      expect(field.value).toBe(text.slice(0, i + 1));
    });
    settle();
    expect(field.value).toBe(text);
    expect(listed()).toBe(1);
  });

  it("neither searches nor overwrites the field during an input-method composition", () => {
    const { field, sent } = mount();
    for (const key of "artist07 ") typeKey(field, key, 150);
    act(() => {
      vi.advanceTimersByTime(150);
      fireEvent.compositionStart(field);
      fireEvent.compositionUpdate(field, { data: "z" });
      fireEvent.input(field, { target: { value: "artist07 z" } });
    });
    // The delay applies the text typed before the composition; the composing text stays.
    for (const [gap, data] of [
      [200, "zhuan"],
      [30, "zhuanji"],
      [400, "专辑"],
    ] as const) {
      act(() => {
        vi.advanceTimersByTime(gap);
        fireEvent.compositionUpdate(field, { data });
        fireEvent.input(field, { target: { value: "artist07 " + data } });
      });
      expect(field.value).toBe("artist07 " + data);
    }
    expect(listed()).toBe(10);
    expect(sent.filter((s) => /z|专/.test(s))).toEqual([]);
    act(() => {
      fireEvent.compositionEnd(field, { data: "专辑" });
    });
    typeKey(field, "0", 150);
    typeKey(field, "0", 150);
    settle();
    expect(field.value).toBe("artist07 专辑00");
    expect(listed()).toBe(1);
  });

  it("shows a search changed elsewhere, and the clear button empties field and search", () => {
    const { field } = mount("artist03");
    for (const key of "artist0") typeKey(field, key, 40);
    act(() => {
      fireEvent.click(screen.getByText("elsewhere"));
    });
    settle();
    expect(field.value).toBe("artist03");
    expect(listed()).toBe(10);
    act(() => {
      fireEvent.click(screen.getByTitle("清空"));
    });
    expect(field.value).toBe("");
    settle();
    expect(listed()).toBe(100);
  });
});

describe("search type select", () => {
  it("keeps its tooltip on the button, but not while its list is open", () => {
    const onSearchTypeChange = vi.fn();
    render(
      <ThemeProvider>
        <SearchBox searchValue="" searchType="all" onSearchValueChange={noop} onSearchTypeChange={onSearchTypeChange} />
      </ThemeProvider>,
    );
    const select = screen.getByRole("button", { name: "选择搜索类型" });
    const tooltip = () => select.getAttribute("title");
    expect(tooltip()).toBe("选择搜索类型");
    // Opened by a click, closed by Escape; opened by the keyboard, closed by choosing; opened and
    // closed by a press outside.
    const closers: [() => void, () => void][] = [
      [() => fireEvent.click(select), () => fireEvent.keyDown(screen.getByRole("listbox"), { key: "Escape" })],
      [
        () => fireEvent.keyDown(select, { key: "ArrowDown", altKey: true }),
        () => fireEvent.click(screen.getByRole("option", { name: "歌手" })),
      ],
      [() => fireEvent.click(select), () => fireEvent.pointerDown(document.body)],
    ];
    for (const [open, close] of closers) {
      act(open);
      expect(screen.getByRole("listbox")).toBeTruthy();
      expect(tooltip()).toBeNull();
      act(close);
      expect(screen.queryByRole("listbox")).toBeNull();
      expect(tooltip()).toBe("选择搜索类型");
    }
    expect(onSearchTypeChange).toHaveBeenCalledWith("artist");
  });
});
