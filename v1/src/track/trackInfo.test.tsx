import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { TrackV2 } from "../foundation/records";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { getTrackTags, setTrackStory, tagsInGroupOrder, type TagStateDocument } from "../tags/tagModel";
import { TrackInfoPanel } from "./TrackInfoPanel";
import { TrackTagStrip } from "./TrackTagStrip";
import { fileFormatLabel, formatDateTime, formatFileSize, formatRelativeTime } from "./trackInfoFormat";
import { toggleChosen } from "./useTrackTagChooser";

afterEach(cleanup);

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 5, 15, 12, 0, 0);

describe("formatters", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [5_242_880, "5.0 MB"],
    [3 * 1024 ** 4, "3072.0 GB"],
  ])("formatFileSize(%i) = %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each([
    [30_000, "刚刚"],
    [59 * 60_000, "59分钟前"],
    [23 * 3_600_000, "23小时前"],
    [30 * 3_600_000, "昨天"],
    [2 * DAY, "2天前"],
    [13 * DAY, "1周前"],
    [27 * DAY, "3周前"],
    [29 * DAY, "1个月前"],
    [359 * DAY, "11个月前"],
    [362 * DAY, "1年前"],
    [800 * DAY, "2年前"],
  ])("formatRelativeTime of %i ms ago = %s", (ago, text) => expect(formatRelativeTime(NOW - ago, NOW)).toBe(text));

  it("dates, and the format from the name", () => {
    expect(formatDateTime(0)).toBe("从未播放");
    expect(formatDateTime(undefined)).toBe("从未播放");
    const d = new Date(2024, 0, 5, 8, 3);
    expect(formatDateTime(d.getTime())).toMatch(/2024\D+01\D+05\D+08:03/);
    expect(fileFormatLabel("a.b.flac")).toBe("FLAC");
    expect(fileFormatLabel("noext")).toBe("");
  });
});

function doc(assignments: Record<string, string[]> = {}): TagStateDocument {
  return {
    version: 2,
    tagGroups: [
      {
        id: "g2",
        name: "G2",
        order: 2,
        color: "slate",
        tags: [
          { id: "x", groupId: "g2", name: "X" },
          { id: "y", groupId: "g2", name: "Y" },
        ],
      },
      { id: "g1", name: "G1", order: 1, color: "slate", tags: [{ id: "a", groupId: "g1", name: "A" }] },
    ],
    audioAssignments: assignments,
    trackStories: {},
  };
}

const track = (over: Partial<TrackV2> = {}): TrackV2 => ({
  id: "t1",
  name: "Song.name.flac",
  relPath: "d/Song.name.flac",
  absPath: "/lib/d/Song.name.flac",
  size: 5_242_880,
  lastModified: 0,
  fileHash: "",
  acoustId: "K",
  source: "scanned",
  version: 2,
  isVirtualTrack: false,
  hasLyric: false,
  ...over,
});

describe("tag order per view", () => {
  it("the player view follows the vocabulary; the list keeps assignment order within a group", () => {
    const d = doc({ K: ["y", "gone", "x", "a"] });
    expect(tagsInGroupOrder(d, track()).map((t) => t.tag.id)).toEqual(["a", "x", "y"]);
    expect(getTrackTags(d, track()).map((t) => t.tag.id)).toEqual(["a", "y", "x"]);
  });

  it("a chooser click removes, or appends at the end", () => {
    expect(toggleChosen(["a", "b"], "a")).toEqual(["b"]);
    expect(toggleChosen(toggleChosen(["a", "b"], "a"), "a")).toEqual(["b", "a"]);
  });

  it("a story of spaces removes it; a story is stored trimmed", () => {
    const d = setTrackStory(doc(), track(), "  hi  ");
    expect(d.trackStories).toEqual({ K: "hi" });
    expect(setTrackStory(d, track(), "   ").trackStories).toEqual({});
  });
});

const themed = (ui: React.ReactNode) => render(<ThemeProvider>{ui}</ThemeProvider>);

describe("TrackTagStrip", () => {
  it("closing unchanged writes the same list; unticking all keeps an empty list under the key", () => {
    const setTagState = vi.fn();
    const d = doc({ K: ["x", "a", "gone"] });
    themed(<TrackTagStrip track={track()} tagState={d} setTagState={setTagState} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["A", "X", ""]);
    fireEvent.click(screen.getByTitle("添加标签"));
    fireEvent.click(screen.getByTitle("关闭"));
    expect(setTagState.mock.calls[0][0](d).audioAssignments).toEqual({ K: ["a", "x"] });
    fireEvent.click(screen.getByTitle("添加标签"));
    fireEvent.click(screen.getByRole("button", { name: "✓ A" }));
    fireEvent.click(screen.getByRole("button", { name: "✓ X" }));
    fireEvent.click(screen.getByTestId("tag-popover-layer"));
    expect(setTagState.mock.calls[1][0](d).audioAssignments).toEqual({ K: [] });
  });
});

describe("TrackInfoPanel", () => {
  const panel = (over: Partial<Parameters<typeof TrackInfoPanel>[0]> = {}) =>
    themed(
      <TrackInfoPanel
        track={track({ title: undefined })}
        tagState={doc()}
        playCountMap={{ t1: 3 }}
        lastPlayedMap={{ t1: Date.now() - 30 * 3_600_000 }}
        setTagState={vi.fn()}
        onOpenMeta={vi.fn()}
        isDesktop
        onOpenDeleteModal={vi.fn()}
        {...over}
      />,
    );

  it("shows the facts with the formatters", () => {
    panel();
    expect(screen.getByText("Song.name")).toBeTruthy(); // no title: the file name without extension
    expect(screen.getByText("5.0 MB")).toBeTruthy();
    expect(screen.getByText("FLAC")).toBeTruthy();
    expect(screen.getByText("3 次")).toBeTruthy();
    expect(screen.getByText(/\(昨天\)$/)).toBeTruthy();
    expect(screen.getByText("扫描导入")).toBeTruthy();
    expect(screen.getByText("未添加标签")).toBeTruthy();
  });

  it("refuses a story change past 500 code units and saves trimmed", () => {
    const setTagState = vi.fn();
    const onStorySaved = vi.fn();
    panel({ setTagState, onStorySaved });
    fireEvent.click(screen.getByTitle("编辑故事"));
    const area = screen.getByPlaceholderText("写下这首歌的故事、感想或背景介绍...") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: " 好歌 " } });
    fireEvent.change(area, { target: { value: "x".repeat(501) } });
    expect(area.value).toBe(" 好歌 ");
    expect(screen.getByText("4/500")).toBeTruthy();
    fireEvent.click(screen.getByTitle("保存"));
    expect(setTagState.mock.calls[0][0](doc()).trackStories).toEqual({ K: "好歌" });
    expect(onStorySaved).toHaveBeenCalledWith("t1");
  });

  it("without a track says so", () => {
    panel({ track: null });
    expect(screen.getByText("暂无歌曲信息")).toBeTruthy();
  });
});
