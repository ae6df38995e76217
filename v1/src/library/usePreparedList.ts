// The list and sort key that the list pipeline works on. A large new list, or a sort by a key not
// ordered yet, first needs its index, its tag lists, the collator ranks of its sort texts and its
// sort order, and the whole list's counts and order for the first look: that work runs in slices
// of a few milliseconds while the view goes on showing the list and sort key it showed before,
// and the new ones are shown once it is done, so no task of the page runs long. Smaller lists are
// prepared inside the render, at once.
import { startTransition, useEffect, useMemo, useRef, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { runSteps } from "../foundation/slices";
import { hasListIndex, hasTagLists, listIndex, listIndexSteps, tagListsSteps, wholeListSteps } from "./listIndex";
import type { SortBy, SortOrder } from "./listTypes";
import { hasSortOrder, sortPositionSteps } from "./sortOrder";
import type { TagStateDocument } from "../tags/tagModel";

/** Lists shorter than this are prepared at once. */
export const PREPARE_IN_SLICES_FROM = 2000;

export interface PreparedList {
  tracks: readonly TrackV2[];
  sortBy: SortBy;
  /** A newer list or sort key is being prepared (these are the ones shown before). */
  preparing: boolean;
}

type Assignments = TagStateDocument["audioAssignments"];

/** Keys whose order depends on the play statistics: sorted in the render, as they change with each play. */
const byStats = (sortBy: SortBy) => sortBy === "playCount" || sortBy === "lastPlayed";

/**
 * The preparation `tracks` sorted by `sortBy` still needs, or null when it needs none or is small.
 * The direction only says which order the first look's tracks are made in: a new direction of a
 * prepared list is its kept order reversed, at once.
 */
export function preparationSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  assignments: Assignments,
  collator: Intl.Collator,
): Generator<void, void, void> | null {
  if (tracks.length < PREPARE_IN_SLICES_FROM) return null;
  // Looked at without going through the list: that is the work to be spread.
  const index = hasListIndex(tracks) ? listIndex(tracks) : null;
  const ordered = byStats(sortBy) || hasSortOrder(tracks, sortBy, collator);
  if (index && ordered && hasTagLists(index, assignments)) return null;
  return (function* () {
    const built = yield* listIndexSteps(tracks);
    const lists = yield* tagListsSteps(built, assignments);
    yield;
    if (byStats(sortBy)) return;
    const sorted = yield* sortPositionSteps(tracks, sortBy, sortOrder, {}, collator);
    yield;
    yield* wholeListSteps(built, lists, sorted);
  })();
}

/**
 * The list and sort key to show for `allTracks` sorted by `sortBy`: themselves once prepared,
 * the ones shown before while their preparation runs.
 */
export function usePreparedList(
  allTracks: readonly TrackV2[],
  sortBy: SortBy,
  sortOrder: SortOrder,
  assignments: Assignments,
  collator: Intl.Collator,
): PreparedList {
  // Counts finished preparations, so that the list is looked at again after each.
  const [prepared, setPrepared] = useState(0);
  const steps = useMemo(
    () => preparationSteps(allTracks, sortBy, sortOrder, assignments, collator),
    [allTracks, sortBy, sortOrder, assignments, collator, prepared],
  );
  // The render that shows the prepared list mounts its rows and folder tree at once: as a
  // transition, React builds them in slices of a few milliseconds too. Nothing hurries the
  // slices, not even a search on a first look: the view keeps what it shows until they are done.
  useEffect(
    () => (steps ? runSteps(steps, () => startTransition(() => setPrepared((n) => n + 1))) : undefined),
    [steps],
  );
  const shown = useRef<{ tracks: readonly TrackV2[]; sortBy: SortBy } | null>(null);
  if (steps === null || shown.current === null) shown.current = { tracks: allTracks, sortBy };
  const { tracks, sortBy: shownSortBy } = shown.current;
  return { tracks, sortBy: shownSortBy, preparing: tracks !== allTracks || shownSortBy !== sortBy };
}
