import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { track } from "../library/testTracks.testutil";
import { AiBatchTagDialog, type AiBatchTagDialogProps } from "./AiBatchTagDialog";
import { aiDoc } from "./aiTestDoc.testutil";
import type { AiPreviewItem } from "./previewItem";

afterEach(cleanup);

const a = track("a.mp3", { title: "甲", artist: "歌手" });
const b = track("b.mp3");
const c = track("c.mp3");
const doc = aiDoc({ [a.id]: ["mood:calm"] });
const items: AiPreviewItem[] = [
  {
    track: a,
    recommendedTags: [
      { tagId: "mood:sad", tagName: "悲伤" },
      { tagId: "old:x", tagName: "旧" },
      { tagId: "lang:zh", tagName: "中文" },
    ],
  },
  { track: b, recommendedTags: [{ tagId: "lang:en", tagName: "英文" }] },
  { track: c, recommendedTags: [] },
];

function show(props: Partial<AiBatchTagDialogProps> = {}) {
  const all: AiBatchTagDialogProps = {
    open: true,
    previewItems: items,
    state: doc,
    onApply: vi.fn(),
    onClose: vi.fn(),
    onPauseMainPlayer: vi.fn(),
    ...props,
  };
  const view = render(
    <ThemeProvider>
      <AiBatchTagDialog {...all} />
    </ThemeProvider>,
  );
  return { ...all, view };
}

const rowOf = (id: string) => document.querySelector(`[data-ai-row="${id}"]`) as HTMLElement;
const chips = (id: string, column: string) =>
  [...rowOf(id).querySelectorAll(`[data-testid="${column}"] > span`)].map((s) => s.textContent);
const footer = () => screen.getByTestId("ai-chosen-count").textContent;
const applyButton = () => screen.getByRole("button", { name: "确认应用" }) as HTMLButtonElement;

describe("AiBatchTagDialog", () => {
  it("opens with every row chosen, the player paused and the suggestions in group order", () => {
    const p = show();
    expect(p.onPauseMainPlayer).toHaveBeenCalledTimes(1);
    expect(screen.getByText("🤖 AI已为 3 首歌曲推荐标签，请核对后采纳（可编辑标签，可勾选歌曲应用标签）")).toBeTruthy();
    expect(footer()).toBe("已选择 3 / 3 首");
    expect((screen.getByLabelText("全选") as HTMLInputElement).checked).toBe(true);
    // Known tags by group order (语言 before 情绪); the unknown one keeps its place.
    expect(chips(a.id, "ai-suggested-tags")).toEqual(["中文", "旧", "悲伤"]);
    expect(chips(a.id, "ai-existing-tags")).toEqual(["平静"]);
    expect(within(rowOf(c.id)).getByText("无推荐")).toBeTruthy();
    expect(within(rowOf(b.id)).getByText("无")).toBeTruthy();
    expect(within(rowOf(b.id)).getByText("-")).toBeTruthy();
    expect(within(rowOf(a.id)).getAllByTitle("播放")).toHaveLength(1);
  });

  it("choices, edits and apply: the chosen rows with their edited lists, then none chosen", () => {
    const p = show();
    fireEvent.click(within(rowOf(b.id)).getByLabelText("选择"));
    expect(footer()).toBe("已选择 2 / 3 首");
    expect((screen.getByLabelText("全选") as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(rowOf(a.id)).getAllByTitle("删除")[0]);
    fireEvent.click(within(rowOf(c.id)).getByRole("button", { name: "添加" }));
    const picker = screen.getByRole("dialog", { name: "选择标签" });
    fireEvent.click(within(picker).getByRole("button", { name: "平静" }));
    fireEvent.click(within(picker).getByRole("button", { name: "英文" }));
    fireEvent.click(within(picker).getByRole("button", { name: "平静" }));
    expect(chips(c.id, "ai-suggested-tags")).toEqual(["英文"]);
    fireEvent.click(applyButton());
    expect(p.onApply).toHaveBeenCalledWith([
      // 中文, shown first, was removed; the rest keep their working order.
      { track: a, recommendedTags: items[0].recommendedTags.slice(0, 2) },
      { track: c, recommendedTags: [{ tagId: "lang:en", tagName: "英文" }] },
    ]);
    expect(footer()).toBe("已选择 0 / 3 首");
    expect(applyButton().disabled).toBe(true);
    expect(rowOf(a.id)).toBeTruthy();
    expect(p.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("全选"));
    expect(footer()).toBe("已选择 3 / 3 首");
  });

  it("does not close on a backdrop click; cancel closes", () => {
    const p = show();
    fireEvent.click(screen.getAllByTestId("dialog-backdrop")[0]);
    expect(p.onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("without items says so; the single-track form has no play column", () => {
    show({ previewItems: [] });
    expect(screen.getByText("没有可预览的歌曲")).toBeTruthy();
    cleanup();
    show({ showPlayButton: false });
    expect(screen.queryByTitle("播放")).toBeNull();
  });

  it("renders only the rows in view for thousands of items", () => {
    const many = Array.from({ length: 3000 }, (_, i) => ({ track: track(`m${i}.mp3`), recommendedTags: [] }));
    show({ previewItems: many });
    expect(footer()).toBe("已选择 3000 / 3000 首");
    expect(document.querySelectorAll("[data-ai-row]").length).toBeLessThan(50);
  });

  it("a play button loads its track into the preview player and flips it", () => {
    const p = show({ mediaBaseUrl: "http://127.0.0.1:9" });
    vi.mocked(p.onPauseMainPlayer!).mockClear();
    fireEvent.click(within(rowOf(a.id)).getByTitle("播放"));
    expect(p.onPauseMainPlayer).toHaveBeenCalled();
    const audio = document.querySelector("audio") as HTMLAudioElement;
    expect(audio.getAttribute("src")).toBe("http://127.0.0.1:9/music?path=" + encodeURIComponent(a.absPath));
    expect(within(rowOf(a.id)).getByTitle("暂停")).toBeTruthy();
    fireEvent.click(within(rowOf(a.id)).getByTitle("暂停"));
    expect(within(rowOf(a.id)).getByTitle("播放")).toBeTruthy();
  });

  it("items handed over while open restart the review with them; the same items keep the edits", () => {
    const p = show();
    fireEvent.click(within(rowOf(b.id)).getByLabelText("选择"));
    fireEvent.click(within(rowOf(a.id)).getAllByTitle("删除")[0]);
    // A fresh array of the same records (what a caller building the list per render hands over).
    p.view.rerender(
      <ThemeProvider>
        <AiBatchTagDialog {...p} previewItems={[...items]} />
      </ThemeProvider>,
    );
    expect(footer()).toBe("已选择 2 / 3 首");
    expect(chips(a.id, "ai-suggested-tags")).toEqual(["悲伤", "旧"]);

    // Another run's items: rows, choices and suggestions all come from them.
    const d = track("d.mp3", { acoustId: "acoust-d" });
    const next: AiPreviewItem[] = [{ track: d, recommendedTags: [{ tagId: "mood:sad", tagName: "悲伤" }] }];
    p.view.rerender(
      <ThemeProvider>
        <AiBatchTagDialog {...p} previewItems={next} />
      </ThemeProvider>,
    );
    expect(rowOf(a.id)).toBeNull();
    expect(footer()).toBe("已选择 1 / 1 首");
    expect(chips(d.id, "ai-suggested-tags")).toEqual(["悲伤"]);
    expect(applyButton().disabled).toBe(false);
    fireEvent.click(applyButton());
    expect(p.onApply).toHaveBeenLastCalledWith(next);
    // Opening again after a close starts over from the items.
    p.view.rerender(
      <ThemeProvider>
        <AiBatchTagDialog {...p} previewItems={next} open={false} />
      </ThemeProvider>,
    );
    p.view.rerender(
      <ThemeProvider>
        <AiBatchTagDialog {...p} previewItems={next} open />
      </ThemeProvider>,
    );
    expect(footer()).toBe("已选择 1 / 1 首");
  });
});
