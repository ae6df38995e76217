// Where the open list of a select goes: under its button when it fits there, else above it when
// there is more room above, always inside the window and never taller than the room it has.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface ListPlacement {
  left: number;
  top: number;
  width: number;
  maxHeight: number;
}

/** Distance kept from the window's edges. */
export const EDGE = 4;
/** Gap between the button and its list. */
export const GAP = 2;

/**
 * Places a list whose natural size is `list` (its content, already capped at its largest
 * height) against the button `anchor`, in a window of `viewport` size.
 */
export function placeList(
  anchor: Box,
  list: { width: number; height: number },
  viewport: { width: number; height: number },
): ListPlacement {
  const below = Math.max(0, viewport.height - (anchor.top + anchor.height) - GAP - EDGE);
  const above = Math.max(0, anchor.top - GAP - EDGE);
  const downwards = list.height <= below || below >= above;
  const maxHeight = downwards ? below : above;
  const height = Math.min(list.height, maxHeight);
  const top = downwards ? anchor.top + anchor.height + GAP : anchor.top - GAP - height;
  const width = Math.min(Math.max(list.width, anchor.width), Math.max(0, viewport.width - 2 * EDGE));
  const left = Math.max(EDGE, Math.min(anchor.left, viewport.width - EDGE - width));
  return { left, top, width, maxHeight };
}
