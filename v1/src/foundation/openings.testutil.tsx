// A harness for dialogs that start afresh on opening: it shows a dialog in one of several states
// (open or closed, for this or that record), switched by buttons named after them, and records a
// field's value (an input's, a select's or a text area's; the text of any other element) as every
// commit leaves it, read before the browser paints. A first paint with what an earlier opening
// left shows up in that record.
import { useLayoutEffect, useState, type ReactNode } from "react";
import { ThemeProvider } from "./ThemeProvider";

export interface OpeningsProps<S> {
  initial: S;
  /** The states a button of the same name switches to. */
  states: Record<string, S>;
  /** The field to watch (an element whose text is watched, such as a notice); null while it is not shown. */
  field: () => HTMLElement | null;
  /** Receives the field's value at each commit. */
  committed: string[];
  children: (state: S) => ReactNode;
}

function valueOf(shown: HTMLElement): string {
  const editable =
    shown instanceof HTMLInputElement || shown instanceof HTMLSelectElement || shown instanceof HTMLTextAreaElement;
  return editable ? shown.value : (shown.textContent ?? "");
}

function FieldAtEachCommit({ field, committed }: { field: () => HTMLElement | null; committed: string[] }) {
  useLayoutEffect(() => {
    const shown = field();
    if (shown) committed.push(valueOf(shown));
  });
  return null;
}

export function Openings<S>({ initial, states, field, committed, children }: OpeningsProps<S>) {
  const [state, setState] = useState(initial);
  return (
    <ThemeProvider>
      {Object.entries(states).map(([name, next]) => (
        <button key={name} onClick={() => setState(next)}>
          {name}
        </button>
      ))}
      {children(state)}
      <FieldAtEachCommit field={field} committed={committed} />
    </ThemeProvider>
  );
}
