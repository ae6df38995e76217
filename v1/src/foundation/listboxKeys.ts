// What a key does to the page's select: on the closed button and in its open list. Pure, so that
// the whole key table is tested without a browser.

/** The keyboard state of one select: whether its list is open and which option is highlighted. */
export interface ListboxKeyState {
  open: boolean;
  /** The highlighted option while open; the chosen option while closed. */
  active: number;
  count: number;
  /** Characters typed in the current type-ahead run ("" when none runs). */
  typed: string;
}

export type ListboxKeyAction =
  /** Nothing to do; the key keeps its default action. */
  | { kind: "ignore" }
  /** Open the list (if closed) and highlight `active`. */
  | { kind: "highlight"; active: number }
  /** Choose option `index`, close the list and give the focus back to the button. */
  | { kind: "choose"; index: number }
  /** Close the list without a change and give the focus back to the button. */
  | { kind: "dismiss" }
  /** Close the list without a change; the focus moves on as Tab moves it. */
  | { kind: "leave" }
  /** Start or extend the type-ahead run with `typed` (lower case). */
  | { kind: "type"; typed: string };

export interface KeyInput {
  key: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

/** How far Page Up and Page Down move the highlight. */
export const PAGE_STEP = 10;

const clamp = (i: number, count: number) => Math.max(0, Math.min(count - 1, i));

/** The action of one key press. Keys with Ctrl or Meta are left alone (shortcuts, copy). */
export function listboxKeyAction(state: ListboxKeyState, e: KeyInput): ListboxKeyAction {
  if (state.count === 0 || e.ctrlKey || e.metaKey) return { kind: "ignore" };
  const last = state.count - 1;
  const printable = e.key.length === 1 && !e.altKey;
  if (!state.open) {
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
      case "Enter":
      case " ":
        return { kind: "highlight", active: clamp(state.active, state.count) };
      case "Home":
        return { kind: "highlight", active: 0 };
      case "End":
        return { kind: "highlight", active: last };
      default:
        return printable ? { kind: "type", typed: e.key.toLowerCase() } : { kind: "ignore" };
    }
  }
  switch (e.key) {
    case "ArrowDown":
      return { kind: "highlight", active: clamp(state.active + 1, state.count) };
    case "ArrowUp":
      return e.altKey
        ? { kind: "choose", index: clamp(state.active, state.count) }
        : { kind: "highlight", active: clamp(state.active - 1, state.count) };
    case "PageDown":
      return { kind: "highlight", active: clamp(state.active + PAGE_STEP, state.count) };
    case "PageUp":
      return { kind: "highlight", active: clamp(state.active - PAGE_STEP, state.count) };
    case "Home":
      return { kind: "highlight", active: 0 };
    case "End":
      return { kind: "highlight", active: last };
    case "Enter":
      return { kind: "choose", index: clamp(state.active, state.count) };
    case " ":
      // Inside a type-ahead run a space is part of the text typed ("Bon Jovi").
      return state.typed
        ? { kind: "type", typed: state.typed + " " }
        : { kind: "choose", index: clamp(state.active, state.count) };
    case "Escape":
      return { kind: "dismiss" };
    case "Tab":
      return { kind: "leave" };
    default:
      return printable ? { kind: "type", typed: state.typed + e.key.toLowerCase() } : { kind: "ignore" };
  }
}

/**
 * The option that a type-ahead run `typed` (lower case) lands on, or -1. The same character
 * typed over and over steps through the options that begin with it, starting after `active`;
 * a longer text is looked for from `active` itself, so that typing on refines the match.
 */
export function typeAheadMatch(labels: readonly string[], active: number, typed: string): number {
  if (!typed || labels.length === 0) return -1;
  const repeated = [...typed].every((c) => c === typed[0]);
  const needle = repeated ? typed[0] : typed;
  const start = repeated ? active + 1 : active;
  for (let n = 0; n < labels.length; n++) {
    const i = (((start + n) % labels.length) + labels.length) % labels.length;
    if (labels[i].toLowerCase().startsWith(needle)) return i;
  }
  return -1;
}
