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

  it("starts again while open when what it starts from changes, and not while closed", () => {
    const committed: string[] = [];
    function From() {
      const [open, setOpen] = useState(true);
      const [from, setFrom] = useState("a");
      const [text, setText] = useState("");
      useOpening(open, () => setText(from), from);
      useLayoutEffect(() => {
        committed.push(open ? text : "(closed)");
      });
      return (
        <>
          <button onClick={() => setOpen((o) => !o)}>toggle</button>
          <button onClick={() => setFrom((f) => f + "+")}>next</button>
          <button onClick={() => setText("typed")}>type</button>
        </>
      );
    }
    render(<From />);
    fireEvent.click(screen.getByText("type"));
    fireEvent.click(screen.getByText("next"));
    fireEvent.click(screen.getByText("toggle"));
    fireEvent.click(screen.getByText("next"));
    fireEvent.click(screen.getByText("toggle"));
    expect(committed).toEqual(["a", "typed", "a+", "(closed)", "(closed)", "a++"]);
  });
});
