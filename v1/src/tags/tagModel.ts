// The tag-state document in the page: pure operations over an immutable value. Every change
// returns a new document that shares all parts it did not change.
import type { LibraryStateV2, Tag, TagGroup, TrackV2 } from "../foundation/records";

/**
 * The document as the page holds it: the stored document plus the page size the pager last chose
 * (written into the document, never read back).
 */
export type TagStateDocument = LibraryStateV2 & { pageSize?: number };

/** A tag together with the group that holds it. */
export interface TagWithGroup {
  tag: Tag;
  group: TagGroup;
}

export type TagIndex = ReadonlyMap<string, TagWithGroup>;

export const PALETTE: Readonly<Record<string, string>> = {
  rose: "#f43f5e",
  red: "#ef4444",
  orange: "#f97316",
  amber: "#f59e0b",
  yellow: "#eab308",
  lime: "#84cc16",
  green: "#22c55e",
  emerald: "#10b981",
  teal: "#14b8a6",
  cyan: "#06b6d4",
  sky: "#0ea5e9",
  blue: "#3b82f6",
  indigo: "#6366f1",
  violet: "#8b5cf6",
  purple: "#a855f7",
  fuchsia: "#d946ef",
  pink: "#ec4899",
  slate: "#64748b",
  gray: "#6b7280",
  zinc: "#71717a",
  neutral: "#737373",
  stone: "#78716c",
};

export const PALETTE_NAMES: readonly string[] = Object.keys(PALETTE);

// group id, name, tags as [id, name]
const PRESETS: readonly [string, string, readonly (readonly [string, string])[]][] = [
  [
    "group:mood",
    "情绪",
    [
      ["mood:energetic", "热血"],
      ["mood:passionate", "激昂"],
      ["mood:happy", "开心"],
      ["mood:cheerful", "轻快"],
      ["mood:healing", "治愈"],
      ["mood:tender", "温柔"],
      ["mood:calm", "平静"],
      ["mood:sad", "悲伤"],
    ],
  ],
  [
    "group:scene",
    "场景",
    [
      ["scene:sleep", "睡前"],
      ["scene:focus", "专注"],
      ["scene:commute", "通勤"],
      ["scene:workout", "运动"],
      ["scene:party", "聚会"],
    ],
  ],
  [
    "group:genre",
    "风格",
    [
      ["genre:pop", "流行"],
      ["genre:rock", "摇滚"],
      ["genre:folk", "民谣"],
      ["genre:gufeng", "古风"],
      ["genre:hiphop", "嘻哈"],
      ["genre:electronic", "电子"],
      ["genre:rnb", "R&B"],
      ["genre:jazz", "爵士"],
      ["genre:classical", "古典"],
      ["genre:traditional", "民乐"],
    ],
  ],
  [
    "group:vocal",
    "人声",
    [
      ["vocal:male", "男声"],
      ["vocal:female", "女声"],
      ["vocal:child", "童声"],
      ["vocal:duet", "男女对唱"],
      ["vocal:chorus", "合唱"],
      ["vocal:instrumental", "纯音乐"],
      ["vocal:rap", "说唱"],
    ],
  ],
  [
    "group:language",
    "语言/地区",
    [
      ["language:chinese", "中文"],
      ["language:english", "英文"],
      ["language:cantonese", "粤语"],
      ["language:japanese", "日文"],
      ["language:korean", "韩文"],
      ["language:other", "其他"],
    ],
  ],
  [
    "group:instrument",
    "乐器",
    [
      ["instrument:guitar", "吉他"],
      ["instrument:piano", "钢琴"],
      ["instrument:violin", "小提琴"],
      ["instrument:guzheng", "古筝"],
      ["instrument:flute", "笛子"],
      ["instrument:suona", "唢呐"],
    ],
  ],
  [
    "group:version",
    "版本",
    [
      ["version:original", "原唱"],
      ["version:cover", "翻唱"],
      ["version:live", "Live"],
      ["version:accompaniment", "伴奏"],
      ["version:remix", "混音"],
    ],
  ],
];

/** The seven preset groups, fresh objects on every call. */
export function presetTagGroups(): TagGroup[] {
  return PRESETS.map(([id, name, tags], i) => ({
    id,
    name,
    order: i + 1,
    color: "slate",
    aiEnabled: true,
    tags: tags.map(([tagId, tagName]) => ({ id: tagId, groupId: id, name: tagName })),
  }));
}

export function defaultTagState(): TagStateDocument {
  return {
    version: 2,
    tagGroups: presetTagGroups(),
    audioAssignments: {},
    trackStories: {},
    trackListFields: [],
    autoTagRules: [],
  };
}

/** Groups sorted by `order` ascending; equal orders keep their stored order. */
export function normalizeTagState<T extends LibraryStateV2>(doc: T): T {
  const groups = [...doc.tagGroups].sort((a, b) => a.order - b.order);
  return { ...doc, tagGroups: groups };
}

/** A new user group id: "group:" and a random version-4 UUID. */
export function newGroupId(): string {
  return "group:" + crypto.randomUUID();
}

/** A new user tag id inside `groupId`. */
export function newTagId(groupId: string): string {
  return groupId + ":tag:" + crypto.randomUUID();
}

type KeySource = Pick<TrackV2, "id" | "acoustId"> | string | null | undefined;

/** The key under which a track's tags and story are filed: `acoustId`, else `id`. */
export function resolveTargetKey(source: KeySource): string | undefined {
  if (source === null || source === undefined) return undefined;
  if (typeof source === "string") return source || undefined;
  const key = source.acoustId || source.id || undefined;
  if (key !== undefined) {
    console.log("[DEBUG] resolveTargetKey:", { acoustId: source.acoustId, id: source.id, key });
  }
  return key;
}

/** The same key without the diagnostic line, for loops over the whole library. */
export function trackKey(track: Pick<TrackV2, "id" | "acoustId">): string | undefined {
  return track.acoustId || track.id || undefined;
}

const EMPTY: readonly string[] = Object.freeze([]);

export function getTrackTagIds(doc: LibraryStateV2, track: Pick<TrackV2, "id" | "acoustId">): readonly string[] {
  const key = trackKey(track);
  if (key === undefined) return EMPTY;
  return doc.audioAssignments[key] ?? EMPTY;
}

/** Map tag id -> tag with its group, over all groups. */
export function tagIndex(doc: LibraryStateV2): Map<string, TagWithGroup> {
  const index = new Map<string, TagWithGroup>();
  for (const group of doc.tagGroups) {
    for (const tag of group.tags) index.set(tag.id, { tag, group });
  }
  return index;
}

/**
 * The track's tags ordered by their group's `order`, within a group in assignment order; ids no
 * group defines are skipped. `index` may be passed when the caller holds one for the document.
 */
export function getTrackTags(
  doc: LibraryStateV2,
  track: Pick<TrackV2, "id" | "acoustId">,
  index: TagIndex = tagIndex(doc),
): TagWithGroup[] {
  const found: TagWithGroup[] = [];
  for (const id of getTrackTagIds(doc, track)) {
    const hit = index.get(id);
    if (hit) found.push(hit);
  }
  // Array sort is stable: tags of one group keep the assignment order.
  return found.sort((a, b) => a.group.order - b.group.order);
}

function withoutRepeats(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

/** The document with the track's list replaced; an empty list removes the track's entry. */
export function setTrackTags<T extends LibraryStateV2>(
  doc: T,
  track: Pick<TrackV2, "id" | "acoustId">,
  tagIds: readonly string[],
): T {
  const key = trackKey(track);
  if (key === undefined) return doc;
  const next = withoutRepeats(tagIds);
  const assignments = { ...doc.audioAssignments };
  if (next.length === 0) {
    if (!(key in assignments)) return doc;
    delete assignments[key];
  } else {
    assignments[key] = next;
  }
  return { ...doc, audioAssignments: assignments };
}

/** The document with `tagId` removed from every list; lists left empty (or already empty) go. */
export function removeTagEverywhere<T extends LibraryStateV2>(doc: T, tagId: string): T {
  return removeTagsEverywhere(doc, new Set([tagId]));
}

/** The same for several ids at once (a deleted group's tags), in one pass over the lists. */
export function removeTagsEverywhere<T extends LibraryStateV2>(doc: T, tagIds: ReadonlySet<string>): T {
  const assignments: Record<string, string[]> = {};
  for (const [key, ids] of Object.entries(doc.audioAssignments)) {
    const kept = ids.filter((id) => !tagIds.has(id));
    if (kept.length > 0) assignments[key] = kept.length === ids.length ? ids : kept;
  }
  return { ...doc, audioAssignments: assignments };
}

/** The palette colour of a name (compared in lower case); unknown names give slate's. */
export function paletteColor(name: string | null | undefined): string {
  return PALETTE[(name ?? "").toLowerCase()] ?? PALETTE.slate;
}

/** The tag colour if set, else the fallback, else slate; "#..." values pass unchanged. */
export function resolveTagColor(color?: string | null, fallback?: string | null): string {
  const value = color || fallback || "slate";
  return value.startsWith("#") ? value : paletteColor(value);
}

/** The display colour of a tag chip: the tag's colour with its group's as fallback. */
export function tagChipColor(entry: TagWithGroup): string {
  return resolveTagColor(entry.tag.color, entry.group.color);
}

/** The document's story for a track, or an empty text. */
export function getTrackStory(doc: LibraryStateV2, track: Pick<TrackV2, "id" | "acoustId">): string {
  const key = trackKey(track);
  return key === undefined ? "" : (doc.trackStories?.[key] ?? "");
}

/**
 * A working copy of a document's assignments for changes to many tracks at once (a batch, a rule
 * run): the map is copied once and each list on its first change, so n changes cost O(n) instead
 * of a map copy each. `finish` gives the new document (the same one when nothing changed).
 */
export class AssignmentDraft<T extends LibraryStateV2> {
  private readonly assignments: Record<string, string[]>;
  private readonly owned = new Set<string>();
  private changed = false;

  constructor(private readonly doc: T) {
    this.assignments = { ...doc.audioAssignments };
  }

  /** The track's list as drafted so far. */
  get(track: Pick<TrackV2, "id" | "acoustId">): readonly string[] {
    const key = trackKey(track);
    return key === undefined ? EMPTY : (this.assignments[key] ?? EMPTY);
  }

  /** As `setTrackTags`: repeats dropped, an empty list removes the entry, no key changes nothing. */
  set(track: Pick<TrackV2, "id" | "acoustId">, tagIds: readonly string[]): void {
    const key = trackKey(track);
    if (key === undefined) return;
    const next = withoutRepeats(tagIds);
    if (next.length === 0) {
      if (!(key in this.assignments)) return;
      delete this.assignments[key];
    } else {
      this.assignments[key] = next;
    }
    this.owned.add(key);
    this.changed = true;
  }

  /** Appends `tagId` to the track's list unless it holds it already; true when appended. */
  append(track: Pick<TrackV2, "id" | "acoustId">, tagId: string): boolean {
    const key = trackKey(track);
    if (key === undefined) return false;
    const list = this.assignments[key];
    if (list === undefined) {
      this.assignments[key] = [tagId];
    } else {
      if (list.includes(tagId)) return false;
      if (this.owned.has(key)) list.push(tagId);
      else this.assignments[key] = [...list, tagId];
    }
    this.owned.add(key);
    this.changed = true;
    return true;
  }

  finish(): T {
    return this.changed ? { ...this.doc, audioAssignments: this.assignments } : this.doc;
  }
}

/**
 * The document with the list under `key` set to `tagIds` (repeats dropped). Unlike
 * `setTrackTags` an empty list is kept under the key: the track choosers of the player view
 * store exactly what was chosen.
 */
export function setKeyTags<T extends LibraryStateV2>(doc: T, key: string | undefined, tagIds: readonly string[]): T {
  if (!key) return doc;
  return { ...doc, audioAssignments: { ...doc.audioAssignments, [key]: withoutRepeats(tagIds) } };
}

/** The document with the track's story set to the trimmed text; an empty text removes it. */
export function setTrackStory<T extends LibraryStateV2>(
  doc: T,
  track: Pick<TrackV2, "id" | "acoustId">,
  text: string,
): T {
  const key = resolveTargetKey(track);
  if (key === undefined) return doc;
  const stories = { ...(doc.trackStories ?? {}) };
  const story = text.trim();
  if (story) stories[key] = story;
  else if (key in stories) delete stories[key];
  else return doc;
  return { ...doc, trackStories: stories };
}

/**
 * The track's tags in the vocabulary's order: groups by `order`, within a group the group's own
 * tag order (the player view's order; the list keeps the assignment order within a group).
 */
export function tagsInGroupOrder(doc: LibraryStateV2, track: Pick<TrackV2, "id" | "acoustId">): TagWithGroup[] {
  const assigned = new Set(getTrackTagIds(doc, track));
  if (assigned.size === 0) return [];
  const groups = [...doc.tagGroups].sort((a, b) => a.order - b.order);
  const found: TagWithGroup[] = [];
  for (const group of groups) for (const tag of group.tags) if (assigned.has(tag.id)) found.push({ tag, group });
  return found;
}
