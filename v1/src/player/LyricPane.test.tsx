import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { LyricLine } from "../library/lrc";
import { LyricPane } from "./LyricPane";

// Line i of the area sits 1000 + 40 i px below the area's top; the area itself is 0 px high here,
// so centring line i scrolls the area to 1000 + 40 i.
const lineAt = (top: number) => (top - 1000) / 40;
const LINES: LyricLine[] = Array.from({ length: 10 }, (_, i) => ({ time: i * 5, text: `line ${i}` }));

let scrolls: { top: number; behavior: ScrollBehavior }[];
let resized: (() => void)[];

beforeEach(() => {
  vi.useFakeTimers();
  scrolls = [];
  resized = [];
  HTMLElement.prototype.scrollTo = function (options?: ScrollToOptions | number) {
    if (typeof options === "object") scrolls.push({ top: options.top ?? 0, behavior: options.behavior ?? "auto" });
  } as typeof HTMLElement.prototype.scrollTo;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const line = this.dataset.line;
    return { top: line === undefined ? 0 : 1000 + 40 * Number(line) } as DOMRect;
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        resized.push(() => this.callback());
      }
      disconnect() {
        resized = [];
      }
    },
  );
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function pane(currentTime: number) {
  return (
    <LyricPane
      lines={LINES}
      status="ready"
      mode="original"
      currentTime={currentTime}
      isPlaying
      visible
      pauseMs={3000}
    />
  );
}

/** Renders at line 1; a function that moves the player to a line's time. */
function mount() {
  const view = render(pane(5));
  const moveTo = (line: number) => view.rerender(pane(line * 5));
  return { area: screen.getByTestId("lyric-lines"), moveTo };
}

const centredLine = () => lineAt(scrolls[scrolls.length - 1].top);

describe("LyricPane following", () => {
  it("follows the active line through scrolls that the browser makes by itself", () => {
    const { area, moveTo } = mount();
    expect(centredLine()).toBe(1);
    // Well after the pane's own scroll, as when the window is resized.
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.scroll(area);
    // A scrolling key typed into a field or pressing a button is not a scroll of the lyrics.
    for (const tag of ["input", "button"]) {
      const target = document.body.appendChild(document.createElement(tag));
      fireEvent.keyDown(target, { key: tag === "input" ? "ArrowDown" : " " });
      fireEvent.scroll(area);
      target.remove();
    }
    moveTo(2);
    expect(centredLine()).toBe(2);
    expect(scrolls[scrolls.length - 1].behavior).toBe("smooth");
  });

  const gestures: [string, (area: HTMLElement) => void][] = [
    ["the wheel", (area) => fireEvent.wheel(area)],
    ["a touch", (area) => fireEvent.touchMove(area)],
    [
      "a scrolling key",
      (area) => {
        fireEvent.keyDown(document.body, { key: "PageDown" });
        fireEvent.scroll(area);
        fireEvent.keyUp(document.body, { key: "PageDown" });
      },
    ],
    [
      "a drag of the scroll bar",
      (area) => {
        fireEvent.pointerDown(area);
        fireEvent.scroll(area);
        fireEvent.pointerUp(window);
      },
    ],
  ];
  it.each(gestures)("pauses for 3 s after the last user scroll by %s, then returns", (_, scrollByUser) => {
    const { area, moveTo } = mount();
    scrollByUser(area);
    const before = scrolls.length;
    moveTo(3);
    act(() => vi.advanceTimersByTime(2000));
    scrollByUser(area);
    moveTo(4);
    act(() => vi.advanceTimersByTime(2999));
    expect(scrolls.length).toBe(before);
    act(() => vi.advanceTimersByTime(1));
    expect(centredLine()).toBe(4);
    // Once the gesture has ended, the area's scrolls are the browser's again.
    fireEvent.scroll(area);
    moveTo(5);
    expect(centredLine()).toBe(5);
  });

  it("centres the active line again at once when the area changes size", () => {
    const { moveTo } = mount();
    moveTo(6);
    scrolls = [];
    act(() => resized.forEach((r) => r()));
    expect(scrolls).toEqual([{ top: 1000 + 40 * 6, behavior: "auto" }]);
  });
});
