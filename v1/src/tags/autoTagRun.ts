// Running the enabled rules over the library: tracks in slices of 50, a pause for the page after
// every slice that starts at a multiple of 200, and one new document at the end. The run works on
// one draft of the document it started with, so each added tag costs O(1).
import type { AutoTagRule, TrackV2 } from "../foundation/records";
import { compileRule, RuleSubject } from "./autoTagRules";
import { AssignmentDraft, type TagStateDocument } from "./tagModel";

export const RUN_SLICE = 50;
export const RUN_PAUSE_EVERY = 200;

/** A zero-length timer: lets the page draw the progress. */
export function pauseForPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export interface RunHooks {
  /** The number of tracks done so far, after each slice. */
  onProgress?: (done: number) => void;
  pause?: () => Promise<void>;
}

export interface RunOutcome<T> {
  doc: T;
  /** The number of tag ids appended over all tracks. */
  added: number;
}

type RunTrack = RuleSubject["track"] & Pick<TrackV2, "id" | "acoustId">;

export async function runAutoTagRules<T extends TagStateDocument>(
  doc: T,
  tracks: readonly RunTrack[],
  rules: readonly AutoTagRule[],
  { onProgress, pause = pauseForPage }: RunHooks = {},
): Promise<RunOutcome<T>> {
  const draft = new AssignmentDraft(doc);
  const compiled = rules.map((rule) => ({ matches: compileRule(rule), rule }));
  let added = 0;
  for (let start = 0; start < tracks.length; start += RUN_SLICE) {
    const end = Math.min(start + RUN_SLICE, tracks.length);
    for (let i = start; i < end; i++) {
      const track = tracks[i];
      const subject = new RuleSubject(track);
      for (const { matches, rule } of compiled) {
        if (!matches(subject)) continue;
        for (const action of rule.actions) {
          if (action.type !== "addTag") continue;
          for (const id of action.tagIds) if (draft.append(track, id)) added++;
        }
      }
    }
    onProgress?.(end);
    if (start % RUN_PAUSE_EVERY === 0) await pause();
  }
  return { doc: draft.finish(), added };
}
