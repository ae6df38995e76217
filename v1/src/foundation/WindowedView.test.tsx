import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { GroupWindow } from "../duplicates/GroupWindow";
import { WindowedList } from "./WindowedList";

afterEach(cleanup);

// Items 0..999; in the group list every third item is twice as tall (starts: 0, 30, 60, 120, 150, ...).
const groupHeight = (i: number) => (i % 3 === 2 ? 60 : 30);
const lists: [string, ReactElement, (i: number) => number][] = [
  [
    "fixed rows",
    <WindowedList
      count={1000}
      rowHeight={30}
      overscan={2}
      renderRow={(i) => <span>item {i}</span>}
      data-testid="list"
    />,
    () => 30,
  ],
  [
    "rows of differing heights",
    <GroupWindow
      count={1000}
      heightOf={groupHeight}
      keyOf={(i) => "g" + i}
      overscan={2}
      renderItem={(i) => <span>item {i}</span>}
      data-testid="list"
    />,
    groupHeight,
  ],
];

/** The numbers of the drawn items and the top of each, in drawing order. */
function drawn() {
  return [...screen.getByTestId("list").firstElementChild!.children].map((el) => [
    Number(el.textContent!.replace("item ", "")),
    parseFloat((el as HTMLElement).style.top),
  ]);
}

describe("windowed lists", () => {
  it.each(lists)("%s draw only the items about the view and place them at their tops", (_, list, heightOf) => {
    render(list);
    const box = screen.getByTestId("list");
    const atStart = drawn();
    expect(atStart[0]).toEqual([0, 0]);
    expect(atStart.length).toBeGreaterThan(600 / 60);
    expect(atStart.length).toBeLessThan(60);

    box.scrollTop = 12_000;
    fireEvent.scroll(box);
    const after = drawn();
    const first = after[0][0];
    expect(first).toBeGreaterThan(100);
    // The drawn items run on without a gap, each starting where the one before ends.
    after.forEach(([n, top], k) => {
      expect(n).toBe(first + k);
      if (k > 0) expect(top).toBe(after[k - 1][1] + heightOf(n - 1));
    });
    // The view [12000, 12600) is covered.
    expect(after[0][1]).toBeLessThanOrEqual(12_000);
    expect(after[after.length - 1][1]).toBeGreaterThanOrEqual(12_600 - 60);
  });

  it.each(lists)("%s make room for every item", (_, list, heightOf) => {
    render(list);
    const inner = screen.getByTestId("list").firstElementChild as HTMLElement;
    let total = 0;
    for (let i = 0; i < 1000; i++) total += heightOf(i);
    expect(inner.style.height).toBe(`${total}px`);
  });

  it("render nothing anew for a scroll step that keeps the same items in the range", () => {
    const renderRow = vi.fn((i: number) => <span>item {i}</span>);
    render(<WindowedList count={1000} rowHeight={30} overscan={2} renderRow={renderRow} data-testid="list" />);
    const box = screen.getByTestId("list");
    // Rows 0..22 are drawn for any scroll position in (0, 30].
    box.scrollTop = 10;
    fireEvent.scroll(box);
    const drawn = renderRow.mock.calls.length;
    box.scrollTop = 20;
    fireEvent.scroll(box);
    expect(renderRow).toHaveBeenCalledTimes(drawn);
    box.scrollTop = 90;
    fireEvent.scroll(box);
    expect(renderRow.mock.calls.length).toBeGreaterThan(drawn);
  });
});
