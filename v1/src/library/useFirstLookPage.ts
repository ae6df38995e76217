// The rows a large library's first look shows while its list is still prepared (usePreparedList):
// the first page of the whole list in the chosen order, found in one pass (firstPage.ts) as soon as
// that pass is done. Whatever the controls ask for meanwhile that this pass cannot answer (a search,
// a filter, a folder, a later page) or has not answered yet (the pass for a new order or page
// size), the rows shown last stay on screen until the prepared list answers it. Page thread only.
import { useEffect, useMemo, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { runSteps } from "../foundation/slices";
import { firstPageSteps, hasFirstPage } from "./firstPage";
import type { SortBy, SortOrder } from "./listTypes";
import { PREPARE_IN_SLICES_FROM } from "./usePreparedList";

/** The first page of a list in one order, found ahead of its preparation. */
interface FirstPage {
  tracks: readonly TrackV2[];
  sortBy: SortBy;
  sortOrder: SortOrder;
  pageSize: number;
  page: TrackV2[];
}

export interface FirstLookQuery {
  /** The list is being prepared and nothing of it was shown before. */
  firstLook: boolean;
  allTracks: readonly TrackV2[];
  sortBy: SortBy;
  sortOrder: SortOrder;
  pageSize: number;
  /** Page 1 of the whole list is asked for: no search, filter or folder is applied. */
  wholeList: boolean;
  collator: Intl.Collator;
}

/**
 * The rows the first look shows: the first page asked for once found, else the one shown last;
 * null outside a first look and until its first page is found.
 */
export function useFirstLookPage(q: FirstLookQuery): TrackV2[] | null {
  const { firstLook, allTracks, sortBy, sortOrder, pageSize, wholeList, collator } = q;
  const [found, setFound] = useState<FirstPage | null>(null);
  // Only the whole list's first page is found this way; while anything else is asked for, the
  // rows found last stay.
  const wanted = firstLook && wholeList && allTracks.length >= PREPARE_IN_SLICES_FROM && hasFirstPage(sortBy);
  useEffect(() => {
    if (!wanted) return;
    return runSteps(firstPageSteps(allTracks, sortBy, sortOrder, pageSize, collator), (page) => {
      if (page) setFound({ tracks: allTracks, sortBy, sortOrder, pageSize, page });
    });
  }, [wanted, allTracks, sortBy, sortOrder, pageSize, collator]);

  // A longer first page in the same order starts with the shorter one, so it answers a smaller
  // page size too; held, it is cut to the page size as well.
  const rows = useMemo(
    () => (found && found.pageSize > pageSize ? found.page.slice(0, pageSize) : (found?.page ?? null)),
    [found, pageSize],
  );
  return firstLook && found?.tracks === allTracks ? rows : null;
}
