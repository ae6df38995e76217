import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { DrawnRange, OVERLAY_RANGE_HORIZONTAL } from "./DrawnRange";

afterEach(cleanup);

function draw(fraction: number, vertical: boolean, enabled = true) {
  const { container } = render(
    <DrawnRange fraction={fraction} fill="#c62f2f" track="#eeeeee" vertical={vertical} enabled={enabled} className="">
      <input type="range" className={OVERLAY_RANGE_HORIZONTAL} readOnly />
    </DrawnRange>,
  );
  const fill = container.querySelector<HTMLElement>("[data-range-fill]")!;
  const knob = container.querySelector<HTMLElement>("[data-range-knob]");
  return { fill, knob, input: container.querySelector("input")! };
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
});
