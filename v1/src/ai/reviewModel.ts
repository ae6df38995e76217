// The review dialog's working state: the items under review, which of them are chosen and the
// edited suggestion list of each track. All three are built together from one list of items, so
// the rows, the choices and the suggestions always belong to the same run.
import type { LibraryStateV2 } from "../foundation/records";
import { resolveTagColor } from "../tags/tagModel";
import type { ThemeKey } from "../foundation/theme";
import type { AiPreviewItem, RecommendedTag } from "./previewItem";

export interface ReviewState {
  items: readonly AiPreviewItem[];
  chosen: ReadonlySet<string>;
  working: ReadonlyMap<string, readonly RecommendedTag[]>;
}

export function startReview(items: readonly AiPreviewItem[]): ReviewState {
  return {
    items,
    chosen: new Set(items.map((i) => i.track.id)),
    working: new Map(items.map((i) => [i.track.id, [...i.recommendedTags]])),
  };
}

/** Whether the review was built from these items (the same item records in the same order). */
export function reviewsItems(review: ReviewState, items: readonly AiPreviewItem[]): boolean {
  return review.items.length === items.length && review.items.every((item, i) => item === items[i]);
}

export function chosenCount(review: ReviewState): number {
  return review.items.filter((i) => review.chosen.has(i.track.id)).length;
}

export function allChosen(review: ReviewState): boolean {
  return review.items.length > 0 && review.items.every((i) => review.chosen.has(i.track.id));
}

export function chooseAll(review: ReviewState, on: boolean): ReviewState {
  return { ...review, chosen: on ? new Set(review.items.map((i) => i.track.id)) : new Set() };
}

export function flipChosen(review: ReviewState, trackId: string): ReviewState {
  const chosen = new Set(review.chosen);
  if (!chosen.delete(trackId)) chosen.add(trackId);
  return { ...review, chosen };
}

function withList(review: ReviewState, trackId: string, list: RecommendedTag[]): ReviewState {
  const working = new Map(review.working);
  working.set(trackId, list);
  return { ...review, working };
}

export function removeSuggestion(review: ReviewState, trackId: string, tagId: string): ReviewState {
  const list = review.working.get(trackId) ?? [];
  return withList(
    review,
    trackId,
    list.filter((t) => t.tagId !== tagId),
  );
}

/** A picked tag leaves the list when it is in it, else joins at the end. */
export function toggleSuggestion(review: ReviewState, trackId: string, tag: RecommendedTag): ReviewState {
  const list = review.working.get(trackId) ?? [];
  return withList(
    review,
    trackId,
    list.some((t) => t.tagId === tag.tagId) ? list.filter((t) => t.tagId !== tag.tagId) : [...list, tag],
  );
}

/** The chosen items in item order, each carrying its edited list. */
export function chosenItems(review: ReviewState): AiPreviewItem[] {
  return review.items
    .filter((i) => review.chosen.has(i.track.id))
    .map((i) => ({ track: i.track, recommendedTags: [...(review.working.get(i.track.id) ?? [])] }));
}

export interface ShownSuggestion {
  tag: RecommendedTag;
  color: string;
}

/**
 * The list sorted by the order of each tag's group; tags the document does not know keep their
 * places. Each with its display colour.
 */
export function shownSuggestions(doc: LibraryStateV2, list: readonly RecommendedTag[]): ShownSuggestion[] {
  const known = new Map<string, { order: number; color: string }>();
  for (const group of doc.tagGroups) {
    for (const tag of group.tags) {
      if (!known.has(tag.id)) known.set(tag.id, { order: group.order, color: resolveTagColor(tag.color, group.color) });
    }
  }
  const slots: number[] = [];
  list.forEach((t, i) => {
    if (known.has(t.tagId)) slots.push(i);
  });
  const sorted = slots.map((i) => list[i]).sort((a, b) => known.get(a.tagId)!.order - known.get(b.tagId)!.order);
  const out = [...list];
  slots.forEach((slot, k) => (out[slot] = sorted[k]));
  return out.map((tag) => ({ tag, color: known.get(tag.tagId)?.color ?? resolveTagColor() }));
}

/** Text in the tag's colour on the same colour made faint. */
export function suggestionChipStyle(color: string, theme: ThemeKey): { color: string; backgroundColor: string } {
  return { color, backgroundColor: color + (theme === "dark" ? "30" : "15") };
}
