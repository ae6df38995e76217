import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render } from "@testing-library/react";
import { DrawnRange, OVERLAY_RANGE_HORIZONTAL, rangeValueAt } from "./DrawnRange";

afterEach(cleanup);

function draw(fraction: number, vertical: boolean, enabled = true, onPress = vi.fn()) {
  const { container } = render(
    <DrawnRange
      fraction={fraction}
      fill="#c62f2f"
      track="#eeeeee"
      vertical={vertical}
      enabled={enabled}
      className=""
      onPress={onPress}
    >
      <input type="range" className={OVERLAY_RANGE_HORIZONTAL} readOnly />
    </DrawnRange>,
  );
  const bar = container.querySelector<HTMLElement>("[data-drawn-range]")!;
  const fill = container.querySelector<HTMLElement>("[data-range-fill]")!;
  const knob = container.querySelector<HTMLElement>("[data-range-knob]");
  return { bar, fill, knob, input: container.querySelector("input")! };
}

describe("DrawnRange", () => {
  it.each<[number, boolean, string, string]>([
    [0.4, false, "width", "left"],
    [0.4, true, "height", "bottom"],
  ])("draws %s of the way along (vertical %s)", (fraction, vertical, size, place) => {
    const { fill, knob, input } = draw(fraction, vertical);
    expect(fill.style.getPropertyValue(size)).toBe("40%");
    expect(knob!.style.getPropertyValue(place)).toBe("40%");
    expect(fill.style.backgroundColor).toMatch(/^(#c62f2f|rgb\(198, 47, 47\))$/);
    // The real control is inside, laid over the drawing and invisible.
    expect(input.className).toContain("opacity-0");
  });

  it.each<[number, string]>([
    [-1, "0%"],
    [2, "100%"],
    [Number.NaN, "0%"],
    [Number.POSITIVE_INFINITY, "0%"],
  ])("keeps a share of %s inside the bar", (fraction, shown) => {
    expect(draw(fraction, false).fill.style.width).toBe(shown);
  });

  it("has no knob while it cannot be used", () => {
    expect(draw(0.5, false, false).knob).toBeNull();
  });

  // A 200 px bar from x 100 and a 100 px bar from y 0 (bottom at 100), pressed at a point.
  it.each<[boolean, number, number, number]>([
    [false, 100, 5, 0],
    [false, 150, 5, 0.25],
    [false, 300, 5, 1],
    [false, 320, 5, 1],
    [true, 2, 100, 0],
    [true, 2, 92, 0.08],
    [true, 2, 8, 0.92],
    [true, 2, 0, 1],
  ])("maps a press by its own length (vertical %s, at %s,%s) to %s", (vertical, x, y, share) => {
    const onPress = vi.fn();
    const { bar, input } = draw(0, vertical, true, onPress);
    bar.getBoundingClientRect = () => (vertical ? new DOMRect(0, 0, 6, 100) : new DOMRect(100, 0, 200, 6)) as DOMRect;
    bar.setPointerCapture = vi.fn();
    fireEvent.pointerDown(input, { clientX: x, clientY: y, button: 0, pointerId: 1 });
    expect(onPress).toHaveBeenCalledTimes(1);
    expect(onPress.mock.calls[0][0]).toBeCloseTo(share, 6);
    // The keyboard goes on from the pressed control.
    expect(document.activeElement).toBe(input);
  });

  it("keeps the browser from moving the input by its own reckoning", () => {
    const { input } = draw(0, false);
    expect(fireEvent.mouseDown(input, { button: 0 })).toBe(false);
  });

  it("ignores presses while it cannot be used", () => {
    const onPress = vi.fn();
    const { input } = draw(0, false, false, onPress);
    fireEvent.pointerDown(input, { clientX: 150, clientY: 5, button: 0, pointerId: 1 });
    expect(onPress).not.toHaveBeenCalled();
  });
});

describe("rangeValueAt", () => {
  it.each<[number, number, number, number]>([
    [0, 1, 0.01, 0],
    [0.08, 1, 0.01, 0.08],
    [0.92, 1, 0.01, 0.92],
    [0.3, 1, 0.01, 0.3],
    [1, 1, 0.01, 1],
    [1.4, 1, 0.01, 1],
    [-0.2, 1, 0.01, 0],
    [0.5, 187.25, 0.1, 93.6],
    [1, 187.25, 0.1, 187.25],
  ])("share %s of 0..%s in steps of %s is %s", (share, max, step, value) => {
    expect(rangeValueAt(share, max, step)).toBe(value);
  });
});
