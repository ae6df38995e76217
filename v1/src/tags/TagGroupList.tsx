// The tag groups of a document in display order, each titled and holding its tags as chips that
// the caller draws; filtered by a search text. Shared by every tag chooser of the page.
import type { ReactNode } from "react";
import type { LibraryStateV2, Tag, TagGroup } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { normalizeSearchText } from "../library/searchText";
import { groupsInOrder } from "./tagVocabulary";

/** How a search text is compared with tag names. */
export type TagNameMatcher = (query: string) => (name: string) => boolean;

/** Both sides through `normalizeSearchText` (Traditional folded, trimmed, lower-cased). */
export const normalizedMatch: TagNameMatcher = (query) => {
  const q = normalizeSearchText(query);
  return (name) => normalizeSearchText(name).includes(q);
};

/** The search trimmed and lower-cased, the name lower-cased. */
export const lowerCaseMatch: TagNameMatcher = (query) => {
  const q = query.trim().toLowerCase();
  return (name) => name.toLowerCase().includes(q);
};

/**
 * The groups with the tags whose names match; groups left without tags are dropped (without a
 * search text only when `keepEmpty` is false).
 */
export function filterGroups(
  doc: LibraryStateV2,
  query: string,
  matcher: TagNameMatcher = normalizedMatch,
  keepEmpty = false,
): { group: TagGroup; tags: Tag[] }[] {
  const all = groupsInOrder(doc).map((group) => ({ group, tags: group.tags }));
  if (!query.trim()) return keepEmpty ? all : all.filter((g) => g.tags.length > 0);
  const match = matcher(query);
  return all.map((g) => ({ ...g, tags: g.tags.filter((t) => match(t.name)) })).filter((g) => g.tags.length > 0);
}

export interface TagGroupListProps {
  state: LibraryStateV2;
  search: string;
  matcher?: TagNameMatcher;
  renderTag: (tag: Tag, group: TagGroup) => ReactNode;
  /** Each group in a bordered box (the pickers) or as plain sections. */
  boxed?: boolean;
  /** Without a search text, groups that hold no tags are listed too. */
  keepEmpty?: boolean;
}

export function TagGroupList({ state, search, matcher, renderTag, boxed = true, keepEmpty }: TagGroupListProps) {
  const { config } = useTheme();
  const groups = filterGroups(state, search, matcher, keepEmpty);
  if (groups.length === 0) {
    return (
      <div className="py-6 text-center text-sm" style={{ color: config.textMuted }}>
        没有匹配的标签
      </div>
    );
  }
  return (
    <div className="space-y-3">
      {groups.map(({ group, tags }) => (
        <div
          key={group.id}
          className={boxed ? "rounded-xl border p-3" : ""}
          style={boxed ? { borderColor: config.borderLight } : undefined}
        >
          <div className="mb-2 text-xs font-medium" style={{ color: config.textSecondary }}>
            {group.name}
          </div>
          <div className="flex flex-wrap gap-1.5">{tags.map((tag) => renderTag(tag, group))}</div>
        </div>
      ))}
    </div>
  );
}
