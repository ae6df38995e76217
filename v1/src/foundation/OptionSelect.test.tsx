import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Modal } from "./Modal";
import { OptionSelect, TYPE_AHEAD_MS } from "./OptionSelect";
import { placeList } from "./placeList";
import { ThemeProvider } from "./ThemeProvider";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const FRUIT = [
  ["apple", "Apple"],
  ["banana", "Banana"],
  ["blueberry", "Blueberry"],
  ["cherry", "Cherry"],
  ["lime", "Lime"],
] as const;
type Fruit = (typeof FRUIT)[number][0];

/** A select that keeps its own value, as its callers do, and records every change. */
function Harness({ start, onChange }: { start: string; onChange: (v: Fruit) => void }) {
  const [value, setValue] = useState(start);
  return (
    <OptionSelect<Fruit>
      aria-label="水果"
      options={FRUIT}
      value={value as Fruit}
      onChange={(v) => {
        setValue(v);
        onChange(v);
      }}
    />
  );
}

function mount(start: string = "banana") {
  const onChange = vi.fn();
  render(
    <ThemeProvider>
      <Harness start={start} onChange={onChange} />
    </ThemeProvider>,
  );
  const button = screen.getByRole("button", { name: "水果" });
  return { onChange, button };
}

/** The label the closed button shows (the others only size it). */
const shownLabel = (button: HTMLElement) => button.querySelector("span > span:not([aria-hidden])")?.textContent;
const list = () => screen.queryByRole("listbox");
const highlighted = () => {
  const id = list()?.getAttribute("aria-activedescendant");
  return id ? document.getElementById(id)?.textContent : undefined;
};
const press = (key: string, extra: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...extra });

describe("OptionSelect", () => {
  it("is a button with a listbox popup that shows the chosen label and marks the chosen option", () => {
    const { button } = mount();
    expect(button.getAttribute("aria-haspopup")).toBe("listbox");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(shownLabel(button)).toBe("Banana");
    expect(list()).toBeNull();

    fireEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(button.getAttribute("aria-controls")).toBe(list()!.id);
    expect(document.activeElement).toBe(list());
    const options = screen.getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual(FRUIT.map(([, l]) => l));
    expect(options.map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false", "false", "false"]);
    expect(highlighted()).toBe("Banana");
  });

  // Each case starts with Banana chosen; "open" first clicks the button.
  it.each([
    // keys on the closed button
    ["ArrowDown opens at the chosen option", false, ["ArrowDown"], true, "Banana", []],
    ["ArrowUp opens at the chosen option", false, ["ArrowUp"], true, "Banana", []],
    ["Enter opens", false, ["Enter"], true, "Banana", []],
    ["Space opens", false, [" "], true, "Banana", []],
    ["Home opens at the first option", false, ["Home"], true, "Apple", []],
    ["End opens at the last option", false, ["End"], true, "Lime", []],
    ["a letter opens at its first match", false, ["c"], true, "Cherry", []],
    ["Escape on the closed button does nothing", false, ["Escape"], false, undefined, []],
    // keys in the open list
    [
      "arrows move the highlight and Enter chooses",
      true,
      ["ArrowDown", "ArrowDown", "Enter"],
      false,
      undefined,
      ["cherry"],
    ],
    ["ArrowUp then Space chooses the one above", true, ["ArrowUp", " "], false, undefined, ["apple"]],
    ["ArrowDown stops at the last option", true, ["End", "ArrowDown", "ArrowDown"], true, "Lime", []],
    ["ArrowUp stops at the first option", true, ["Home", "ArrowUp"], true, "Apple", []],
    ["PageDown moves ten, not past the end", true, ["PageDown"], true, "Lime", []],
    ["PageUp moves ten, not past the start", true, ["End", "PageUp"], true, "Apple", []],
    ["End and Enter choose the last", true, ["End", "Enter"], false, undefined, ["lime"]],
    ["Alt+ArrowUp chooses the highlighted one", true, ["ArrowDown", "Alt+ArrowUp"], false, undefined, ["blueberry"]],
    ["Escape closes without a change", true, ["ArrowDown", "Escape"], false, undefined, []],
    ["Tab closes without a change", true, ["ArrowDown", "Tab"], false, undefined, []],
    ["Enter on the chosen option changes nothing", true, ["Enter"], false, undefined, []],
    ["typed letters refine the match", true, ["b", "a"], true, "Banana", []],
    ["a letter steps to its next match", true, ["b"], true, "Blueberry", []],
    ["the same letter again steps on, round to the start", true, ["b", "b"], true, "Banana", []],
    ["a letter that matches nothing keeps the highlight", true, ["z"], true, "Banana", []],
    ["a space inside a run is typed, not a choice", true, ["l", " "], true, "Lime", []],
    ["Ctrl with a letter is left alone", true, ["Ctrl+c"], true, "Banana", []],
  ] as const)("%s", (_, opened, keys, openAfter, shown, changes) => {
    const { onChange, button } = mount();
    if (opened) fireEvent.click(button);
    else button.focus();
    for (const key of keys) {
      const [mod, k] = key.length > 1 && key.includes("+") ? key.split("+") : [undefined, key];
      press(k, { altKey: mod === "Alt", ctrlKey: mod === "Ctrl" });
    }
    expect(list() !== null).toBe(openAfter);
    expect(button.getAttribute("aria-expanded")).toBe(String(openAfter));
    if (openAfter) expect(highlighted()).toBe(shown);
    else if (opened) expect(document.activeElement).toBe(button);
    expect(onChange.mock.calls.map(([v]) => v)).toEqual(changes);
  });

  it("ends a type-ahead run after a pause", () => {
    vi.useFakeTimers();
    const { button } = mount();
    fireEvent.click(button);
    press("b");
    expect(highlighted()).toBe("Blueberry");
    act(() => vi.advanceTimersByTime(TYPE_AHEAD_MS));
    press("l");
    expect(highlighted()).toBe("Lime");
  });

  it("chooses by mouse: hover highlights, a click chooses, closes and gives the focus back", () => {
    const { onChange, button } = mount();
    fireEvent.click(button);
    const cherry = screen.getByRole("option", { name: "Cherry" });
    fireEvent.mouseMove(cherry);
    expect(highlighted()).toBe("Cherry");
    fireEvent.click(cherry);
    expect(list()).toBeNull();
    expect(onChange).toHaveBeenCalledWith("cherry");
    expect(document.activeElement).toBe(button);
    expect(shownLabel(button)).toBe("Cherry");
    fireEvent.click(button);
    expect(screen.getByRole("option", { name: "Cherry" }).getAttribute("aria-selected")).toBe("true");
  });

  it("closes without a change on a press outside, on a second click of the button, and when the focus leaves", () => {
    const { onChange, button } = mount();
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(list()).toBeNull();

    fireEvent.click(button);
    fireEvent.pointerDown(screen.getByRole("option", { name: "Lime" }));
    expect(list()).not.toBeNull();
    fireEvent.click(button);
    expect(list()).toBeNull();

    fireEvent.click(button);
    fireEvent.blur(list()!, { relatedTarget: null });
    expect(list()).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("shows the first option when the value is none of them, and choosing it reports it", () => {
    const { onChange, button } = mount("gone");
    expect(shownLabel(button)).toBe("Apple");
    fireEvent.click(button);
    expect(screen.getByRole("option", { name: "Apple" }).getAttribute("aria-selected")).toBe("true");
    press("Enter");
    expect(onChange).toHaveBeenCalledWith("apple");
  });

  it("does not open while disabled", () => {
    render(
      <ThemeProvider>
        <OptionSelect aria-label="空" options={[["", "暂无数据"]]} value="" onChange={() => {}} disabled />
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "空" }));
    expect(list()).toBeNull();
  });

  it("inside a dialog: Escape closes the list only, and clicks in the list reach nothing around it", () => {
    const onClose = vi.fn();
    const onOuterClick = vi.fn();
    render(
      <ThemeProvider>
        <Modal open title="设置" onClose={onClose}>
          <div onClick={onOuterClick}>
            <Harness start="banana" onChange={() => {}} />
          </div>
        </Modal>
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "水果" }));
    onOuterClick.mockClear();
    press("Escape");
    expect(list()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    press("Escape");
    expect(onClose).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("button", { name: "水果" }));
    onOuterClick.mockClear();
    fireEvent.click(screen.getByRole("option", { name: "Lime" }));
    expect(onOuterClick).not.toHaveBeenCalled();
  });
});

describe("placeList", () => {
  const viewport = { width: 640, height: 480 };
  const anchor = (left: number, top: number, width = 100) => ({ left, top, width, height: 30 });
  it.each([
    [
      "fits below: hangs under the button",
      anchor(10, 40),
      { width: 80, height: 100 },
      { left: 10, top: 72, width: 100, maxHeight: 404 },
    ],
    [
      "no room below, more above: stands on the button",
      anchor(10, 400),
      { width: 120, height: 200 },
      { left: 10, top: 198, width: 120, maxHeight: 394 },
    ],
    [
      "too tall either way: the larger side, cut to its room",
      anchor(10, 300),
      { width: 100, height: 400 },
      { left: 10, top: 4, width: 100, maxHeight: 294 },
    ],
    [
      "at the right edge: moved left into the window",
      anchor(600, 40, 30),
      { width: 120, height: 50 },
      { left: 516, top: 72, width: 120, maxHeight: 404 },
    ],
    [
      "wider than the window: as wide as the window allows",
      anchor(50, 40),
      { width: 900, height: 50 },
      { left: 4, top: 72, width: 632, maxHeight: 404 },
    ],
  ])("%s", (_, a, size, want) => {
    expect(placeList(a, size, viewport)).toEqual(want);
  });
});
