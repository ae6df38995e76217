// Debounced saving of the tag-state document: one `write_tag_state` 350 ms after the last change,
// and only while the current library root's stored document has been read.
import { useEffect, useRef } from "react";
import { writeTagState } from "../foundation/commands";
import type { LibraryStateV2 } from "../foundation/records";
import { createDebouncer, type Debouncer } from "./debounce";

export const TAG_STATE_WRITE_DELAY_MS = 350;

export interface TagStateWrite {
  libraryRoot: string;
  state: LibraryStateV2;
}

/** Sends one document to the store; a failure is only logged and never retried. */
export function sendTagState({ libraryRoot, state }: TagStateWrite): void {
  const stories = state.trackStories ?? {};
  console.log("[DEBUG] writeTagState:", { libraryRoot, storyKeys: Object.keys(stories), stories });
  writeTagState(libraryRoot, state).catch((e: unknown) => console.error("[DEBUG] writeTagState failed:", e));
}

export interface TagStateInputs {
  libraryRoot: string;
  /** True once the current root's document and library cache have been read successfully. */
  hydrated: boolean;
  state: LibraryStateV2;
}

/**
 * Decides when to write. Feed it every (root, hydrated, document) the page holds: a new document
 * or a new grant of permission schedules a write; a change of root or a withdrawn permission
 * drops the pending one, so one library's document never lands in another library's store.
 */
export class TagStateSaver {
  private readonly debouncer: Debouncer<TagStateWrite>;
  private root = "";
  private allowed = false;
  private awaitingLoad = false;
  private started = false;
  private last: LibraryStateV2 | null = null;

  constructor(write: (w: TagStateWrite) => void = sendTagState, delayMs = TAG_STATE_WRITE_DELAY_MS) {
    this.debouncer = createDebouncer(delayMs, write);
  }

  update({ libraryRoot, hydrated, state }: TagStateInputs): void {
    // A hydrated flag still true from the previous root is stale: after a change of root the
    // permission comes back only once the flag has been seen false (the new load has started)
    // and then true again.
    if (!this.started) this.started = true;
    else if (libraryRoot !== this.root) this.awaitingLoad = hydrated;
    else if (!hydrated) this.awaitingLoad = false;
    const allowed = libraryRoot !== "" && hydrated && !this.awaitingLoad;
    if (libraryRoot !== this.root || !allowed) this.debouncer.cancel();
    const granted = allowed && !this.allowed;
    const changed = state !== this.last;
    this.root = libraryRoot;
    this.allowed = allowed;
    this.last = state;
    if (allowed && (granted || changed)) this.debouncer.schedule({ libraryRoot, state });
  }

  /** Drops a pending write (the page is going away); a later update starts afresh. */
  dispose(): void {
    this.debouncer.cancel();
    this.allowed = false;
    this.last = null;
  }
}

/** The shell's hook: keeps the library's tag-state file in step with the page's document. */
export function useTagStatePersistence(libraryRoot: string, hydrated: boolean, state: LibraryStateV2): void {
  const saver = useRef<TagStateSaver | null>(null);
  if (saver.current === null) saver.current = new TagStateSaver();
  useEffect(() => {
    saver.current!.update({ libraryRoot, hydrated, state });
  }, [libraryRoot, hydrated, state]);
  useEffect(() => () => saver.current!.dispose(), []);
}
