// The search field over the tag groups with each tag as a chip that toggles through the caller:
// the body of every tag chooser of the page (the list's quick picker, the picker dialog, the
// player view's choosers).
import type { LibraryStateV2 } from "../foundation/records";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { tagChipColor } from "./tagModel";
import { TagGroupList, type TagNameMatcher } from "./TagGroupList";

export interface TagToggleChooserProps {
  state: LibraryStateV2;
  search: string;
  onSearch: (text: string) => void;
  isOn: (tagId: string) => boolean;
  onToggle: (tagId: string) => void;
  /** Chosen chips start with "✓ " and report themselves pressed. */
  marked?: boolean;
  /** Classes added to the search field's own. */
  inputClassName?: string;
  inputLabel?: string;
  /** Classes of the scrolling box around the groups. */
  listClassName: string;
  matcher?: TagNameMatcher;
  boxed?: boolean;
  keepEmpty?: boolean;
}

export function TagToggleChooser(p: TagToggleChooserProps) {
  const { config } = useTheme();
  return (
    <>
      <input
        type="text"
        autoFocus
        placeholder="搜索标签..."
        aria-label={p.inputLabel}
        className={`h-9 w-full rounded-xl border px-3 text-sm outline-none ${p.inputClassName ?? ""}`.trim()}
        style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
        value={p.search}
        onChange={(e) => p.onSearch(e.target.value)}
      />
      <div className={p.listClassName}>
        <TagGroupList
          state={p.state}
          search={p.search}
          matcher={p.matcher}
          boxed={p.boxed}
          keepEmpty={p.keepEmpty}
          renderTag={(tag, group) => {
            const on = p.isOn(tag.id);
            return (
              <TagChip
                key={tag.id}
                type="button"
                active={on}
                aria-pressed={p.marked ? on : undefined}
                color={tagChipColor({ tag, group })}
                onClick={() => p.onToggle(tag.id)}
              >
                {p.marked && on ? "✓ " : ""}
                {tag.name}
              </TagChip>
            );
          }}
        />
      </div>
    </>
  );
}
