import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { useOpening } from "./useOpening";

afterEach(cleanup);

// A dialog-like field that every opening empties, and what each commit left in it, read before
// the browser paints.
function Harness({ committed }: { committed: string[] }) {
  const [open, setOpen] = useState(true);
  const [text, setText] = useState("left over");
  useOpening(open, () => setText(""));
  useLayoutEffect(() => {
    committed.push(open ? text : "(closed)");
  });
  return (
    <>
      <button onClick={() => setOpen((o) => !o)}>toggle</button>
      <button onClick={() => setText("typed")}>type</button>
    </>
  );
}

describe("useOpening", () => {
  it("starts every opening afresh in the render that opens it, mounting open included", () => {
    const committed: string[] = [];
    render(<Harness committed={committed} />);
    fireEvent.click(screen.getByText("type"));
    fireEvent.click(screen.getByText("toggle"));
    fireEvent.click(screen.getByText("toggle"));
    fireEvent.click(screen.getByText("type"));
    // Typing stays while open; closing keeps it; no commit of an opening shows the last one's text.
    expect(committed).toEqual(["", "typed", "(closed)", "", "typed"]);
  });
});
