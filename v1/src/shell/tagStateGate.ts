// When the page may write the tag-state document: only into the current library root, and only
// after that root's stored document (with its library cache) was read successfully.

export interface TagStateGate {
  /** The current library root; empty when none is set. */
  root: string;
  /** Identifies the library load of the current root; answers of older loads are stale. */
  loadSeq: number;
  /** The flag the page calls `desktopHydrated`. */
  hydrated: boolean;
}

export type TagStateGateEvent =
  /** The settings gave no root or could not be read. */
  | { type: "noRoot" }
  /** The library root takes a value (a new non-empty one starts a library load). */
  | { type: "rootChanged"; root: string }
  /** A library load finished; `seq` and `root` name the load. */
  | { type: "loadSucceeded"; root: string; seq: number }
  | { type: "loadFailed"; root: string; seq: number };

export const INITIAL_GATE: TagStateGate = { root: "", loadSeq: 0, hydrated: false };

export function gateReducer(gate: TagStateGate, event: TagStateGateEvent): TagStateGate {
  switch (event.type) {
    case "noRoot":
      return { ...gate, hydrated: true };
    case "rootChanged":
      if (event.root === gate.root) return gate;
      // A new non-empty root withdraws the permission until its own load has succeeded; every
      // change of root makes answers of earlier loads stale.
      return { root: event.root, loadSeq: gate.loadSeq + 1, hydrated: event.root === "" ? gate.hydrated : false };
    case "loadSucceeded":
      if (!isCurrentLoad(gate, event.root, event.seq)) return gate;
      return gate.hydrated ? gate : { ...gate, hydrated: true };
    case "loadFailed":
      return gate;
  }
}

/** True when an answer of the load (`root`, `seq`) belongs to the current root's load. */
export function isCurrentLoad(gate: TagStateGate, root: string, seq: number): boolean {
  return root !== "" && gate.root === root && gate.loadSeq === seq;
}

/** Writing is allowed while a root is set and its load has succeeded. */
export function canWriteTagState(gate: TagStateGate): boolean {
  return gate.root !== "" && gate.hydrated;
}
