// The body of the player view's tag choosers: the search field and the groups with their tags,
// chosen ones marked "✓ ".
import type { LibraryStateV2 } from "../foundation/records";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { tagChipColor } from "../tags/tagModel";
import { lowerCaseMatch, TagGroupList } from "../tags/TagGroupList";

export interface TagChooserBodyProps {
  state: LibraryStateV2;
  selected: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  onToggle: (tagId: string) => void;
}

export function TagChooserBody({ state, selected, search, onSearch, onToggle }: TagChooserBodyProps) {
  const { config } = useTheme();
  return (
    <div className="space-y-3">
      <input
        type="text"
        autoFocus
        placeholder="搜索标签..."
        aria-label="搜索标签"
        className="h-9 w-full rounded-xl border px-3 text-sm outline-none"
        style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
        value={search}
        onChange={(e) => onSearch(e.target.value)}
      />
      <div className="max-h-80 overflow-y-auto">
        <TagGroupList
          state={state}
          search={search}
          matcher={lowerCaseMatch}
          keepEmpty
          boxed={false}
          renderTag={(tag, group) => {
            const on = selected.includes(tag.id);
            return (
              <TagChip
                key={tag.id}
                type="button"
                active={on}
                aria-pressed={on}
                color={tagChipColor({ tag, group })}
                onClick={() => onToggle(tag.id)}
              >
                {on ? "✓ " : ""}
                {tag.name}
              </TagChip>
            );
          }}
        />
      </div>
    </div>
  );
}
