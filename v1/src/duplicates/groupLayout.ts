// Fixed heights of the parts of a group card, so that the windowed groups list can place cards
// without measuring them.
import type { DuplicateGroup } from "../foundation/records";

export const CARD_HEADER = 44;
export const CARD_ROW = 76;
export const CARD_IGNORE = 32;
export const CARD_GAP = 8;

export function groupCardHeight(group: DuplicateGroup, expanded: boolean, canIgnore: boolean): number {
  const body = expanded ? group.tracks.length * CARD_ROW : 0;
  return CARD_HEADER + body + (canIgnore ? CARD_IGNORE : 0) + CARD_GAP;
}
