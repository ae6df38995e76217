// Edits of the tag vocabulary (groups and tags): pure operations over the tag-state document, used
// by the tag manager. Each returns a new document and shares every part it did not change.
import type { LibraryStateV2, Tag, TagGroup } from "../foundation/records";
import { newGroupId, newTagId, removeTagsEverywhere } from "./tagModel";

/** The groups in display order (ascending `order`, equal orders in stored order). */
export function groupsInOrder(doc: LibraryStateV2): TagGroup[] {
  return [...doc.tagGroups].sort((a, b) => a.order - b.order);
}

/** The number of tags over all groups. */
export function tagCount(doc: LibraryStateV2): number {
  return doc.tagGroups.reduce((n, g) => n + g.tags.length, 0);
}

function mapGroup<T extends LibraryStateV2>(doc: T, groupId: string, change: (g: TagGroup) => TagGroup): T {
  let changed = false;
  const groups = doc.tagGroups.map((g) => {
    if (g.id !== groupId) return g;
    const next = change(g);
    if (next !== g) changed = true;
    return next;
  });
  return changed ? { ...doc, tagGroups: groups } : doc;
}

function mapTag<T extends LibraryStateV2>(doc: T, tagId: string, change: (t: Tag) => Tag): T {
  const holder = doc.tagGroups.find((g) => g.tags.some((t) => t.id === tagId));
  if (!holder) return doc;
  return mapGroup(doc, holder.id, (g) => ({ ...g, tags: g.tags.map((t) => (t.id === tagId ? change(t) : t)) }));
}

/**
 * Appends a group named `name` (trimmed) after the others, in slate and without AI use. The
 * document is unchanged for a blank name. Returns the new group's id (undefined when none).
 */
export function addGroup<T extends LibraryStateV2>(
  doc: T,
  name: string,
  id: string = newGroupId(),
): { doc: T; id: string | undefined } {
  const trimmed = name.trim();
  if (!trimmed) return { doc, id: undefined };
  const order = doc.tagGroups.reduce((max, g) => Math.max(max, g.order), 0) + 1;
  const group: TagGroup = { id, name: trimmed, order, color: "slate", tags: [] };
  return { doc: { ...doc, tagGroups: [...doc.tagGroups, group] }, id };
}

/** Appends a tag to the group, carrying the group's colour of this moment; blank names add nothing. */
export function addTag<T extends LibraryStateV2>(
  doc: T,
  groupId: string,
  name: string,
  id: string = newTagId(groupId),
): T {
  const trimmed = name.trim();
  if (!trimmed) return doc;
  return mapGroup(doc, groupId, (g) => ({
    ...g,
    tags: [...g.tags, { id, groupId: g.id, name: trimmed, color: g.color }],
  }));
}

/** Renames to the trimmed text; a blank text keeps the old name. */
export function renameGroup<T extends LibraryStateV2>(doc: T, groupId: string, name: string): T {
  const trimmed = name.trim();
  if (!trimmed) return doc;
  return mapGroup(doc, groupId, (g) => (g.name === trimmed ? g : { ...g, name: trimmed }));
}

export function renameTag<T extends LibraryStateV2>(doc: T, tagId: string, name: string): T {
  const trimmed = name.trim();
  if (!trimmed) return doc;
  return mapTag(doc, tagId, (t) => (t.name === trimmed ? t : { ...t, name: trimmed }));
}

/** Sets the group colour; no value gives "slate". Tags keep the colour they carry. */
export function setGroupColor<T extends LibraryStateV2>(doc: T, groupId: string, color: string | undefined): T {
  return mapGroup(doc, groupId, (g) => ({ ...g, color: color || "slate" }));
}

/** Sets the tag's own colour; no value removes it, so the group colour shows. */
export function setTagColor<T extends LibraryStateV2>(doc: T, tagId: string, color: string | undefined): T {
  return mapTag(doc, tagId, (t) => {
    if (color) return { ...t, color };
    const { color: _dropped, ...rest } = t;
    return rest;
  });
}

export function toggleGroupAi<T extends LibraryStateV2>(doc: T, groupId: string): T {
  return mapGroup(doc, groupId, (g) => ({ ...g, aiEnabled: !g.aiEnabled }));
}

/** Stores the AI hint as typed; an empty text removes it. */
export function setGroupAiDescription<T extends LibraryStateV2>(doc: T, groupId: string, text: string): T {
  return mapGroup(doc, groupId, (g) => {
    if (text) return { ...g, aiDescription: text };
    const { aiDescription: _dropped, ...rest } = g;
    return rest;
  });
}

/** Removes the tag from its group and from every track. Rules that name it keep the id. */
export function deleteTag<T extends LibraryStateV2>(doc: T, tagId: string): T {
  const groups = doc.tagGroups.map((g) =>
    g.tags.some((t) => t.id === tagId) ? { ...g, tags: g.tags.filter((t) => t.id !== tagId) } : g,
  );
  return removeTagsEverywhere({ ...doc, tagGroups: groups }, new Set([tagId]));
}

/** Removes the group and each of its tags from every track. */
export function deleteGroup<T extends LibraryStateV2>(doc: T, groupId: string): T {
  const group = doc.tagGroups.find((g) => g.id === groupId);
  if (!group) return doc;
  const rest = { ...doc, tagGroups: doc.tagGroups.filter((g) => g.id !== groupId) };
  return removeTagsEverywhere(rest, new Set(group.tags.map((t) => t.id)));
}

/**
 * Moves the dragged group to the index the target group has in display order and renumbers every
 * group's `order` 1, 2, 3 ...: moving down lands after the target, moving up before it.
 */
export function moveGroup<T extends LibraryStateV2>(doc: T, draggedId: string, targetId: string): T {
  const list = groupsInOrder(doc);
  const from = list.findIndex((g) => g.id === draggedId);
  const to = list.findIndex((g) => g.id === targetId);
  if (from < 0 || to < 0 || from === to) return doc;
  const [moved] = list.splice(from, 1);
  list.splice(to, 0, moved);
  return { ...doc, tagGroups: list.map((g, i) => (g.order === i + 1 ? g : { ...g, order: i + 1 })) };
}

/** Where a dragged tag lands: a group and an index into that group's tags as they are now. */
export interface TagDropTarget {
  groupId: string;
  /** Insertion index counted on the target group's current list (dragged tag still in it). */
  index: number;
}

/**
 * Moves a tag. Within its group the tag is taken out first, and the index drops by one when the
 * tag stood before it; into another group it keeps its id and takes that group's id.
 */
export function moveTag<T extends LibraryStateV2>(doc: T, tagId: string, target: TagDropTarget): T {
  const source = doc.tagGroups.find((g) => g.tags.some((t) => t.id === tagId));
  const dest = doc.tagGroups.find((g) => g.id === target.groupId);
  if (!source || !dest) return doc;
  const from = source.tags.findIndex((t) => t.id === tagId);
  const tag = source.tags[from];
  if (source === dest) {
    const index = from < target.index ? target.index - 1 : target.index;
    if (index === from) return doc;
    const tags = source.tags.filter((t) => t.id !== tagId);
    tags.splice(Math.max(0, Math.min(index, tags.length)), 0, tag);
    return mapGroup(doc, source.id, (g) => ({ ...g, tags }));
  }
  const moved = { ...tag, groupId: dest.id };
  const destTags = [...dest.tags];
  destTags.splice(Math.max(0, Math.min(target.index, destTags.length)), 0, moved);
  const groups = doc.tagGroups.map((g) =>
    g.id === source.id
      ? { ...g, tags: g.tags.filter((t) => t.id !== tagId) }
      : g.id === dest.id
        ? { ...g, tags: destTags }
        : g,
  );
  return { ...doc, tagGroups: groups };
}

/**
 * The keyboard form of a move: one step earlier (-1) or later (+1) within the tag's group, or,
 * for a group, within the display order. Nothing moves past either end.
 */
export function stepTag<T extends LibraryStateV2>(doc: T, tagId: string, step: -1 | 1): T {
  const group = doc.tagGroups.find((g) => g.tags.some((t) => t.id === tagId));
  if (!group) return doc;
  const from = group.tags.findIndex((t) => t.id === tagId);
  const to = from + step;
  if (to < 0 || to >= group.tags.length) return doc;
  return moveTag(doc, tagId, { groupId: group.id, index: step > 0 ? to + 1 : to });
}

export function stepGroup<T extends LibraryStateV2>(doc: T, groupId: string, step: -1 | 1): T {
  const list = groupsInOrder(doc);
  const from = list.findIndex((g) => g.id === groupId);
  const target = list[from + step];
  return from < 0 || !target ? doc : moveGroup(doc, groupId, target.id);
}
