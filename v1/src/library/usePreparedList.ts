// The list and sort key that the list pipeline works on. A large new list, or a sort by texts not
// ranked yet, first needs its index, its tag lists and the collator ranks of its sort texts: that
// work runs in slices of a few milliseconds while the view goes on showing the list and sort key
// it showed before, and the new ones are shown once it is done, so no task of the page runs long.
// Smaller lists are prepared inside the render, at once.
import { useEffect, useMemo, useRef, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { runSteps } from "../foundation/slices";
import { hasListIndex, hasTagLists, listIndex, listIndexSteps, tagListsSteps } from "./listIndex";
import { hasSortKeyTexts, sortKeyTexts } from "./listPipeline";
import type { SortBy } from "./listTypes";
import { hasPositionRanks, positionRankSteps } from "./sortRanks";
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

/** The preparation `tracks` sorted by `sortBy` still needs, or null when it needs none or is small. */
export function preparationSteps(
  tracks: readonly TrackV2[],
  sortBy: SortBy,
  assignments: Assignments,
  collator: Intl.Collator,
): Generator<void, void, void> | null {
  if (tracks.length < PREPARE_IN_SLICES_FROM) return null;
  // Looked at without going through the list: that is the work to be spread.
  const index = hasListIndex(tracks) ? listIndex(tracks) : null;
  const texts = hasSortKeyTexts(tracks, sortBy) ? sortKeyTexts(tracks, sortBy) : undefined;
  const ranked = texts === null || (texts !== undefined && hasPositionRanks(texts, collator));
  if (index && ranked && hasTagLists(index, assignments)) return null;
  return (function* () {
    const built = yield* listIndexSteps(tracks);
    yield* tagListsSteps(built, assignments);
    yield;
    const sortTexts = sortKeyTexts(tracks, sortBy);
    yield;
    if (sortTexts !== null) yield* positionRankSteps(sortTexts, collator);
  })();
}

/**
 * The list and sort key to show for `allTracks` sorted by `sortBy`: themselves once prepared,
 * the ones shown before while their preparation runs.
 */
export function usePreparedList(
  allTracks: readonly TrackV2[],
  sortBy: SortBy,
  assignments: Assignments,
  collator: Intl.Collator,
): PreparedList {
  // Counts finished preparations, so that the list is looked at again after each.
  const [prepared, setPrepared] = useState(0);
  const steps = useMemo(
    () => preparationSteps(allTracks, sortBy, assignments, collator),
    [allTracks, sortBy, assignments, collator, prepared],
  );
  useEffect(() => (steps ? runSteps(steps, () => setPrepared((n) => n + 1)) : undefined), [steps]);
  const shown = useRef<{ tracks: readonly TrackV2[]; sortBy: SortBy } | null>(null);
  if (steps === null || shown.current === null) shown.current = { tracks: allTracks, sortBy };
  const { tracks, sortBy: shownSortBy } = shown.current;
  return { tracks, sortBy: shownSortBy, preparing: tracks !== allTracks || shownSortBy !== sortBy };
}
