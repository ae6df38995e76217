// The body of the player view's tag choosers: the search field and the groups with their tags,
// chosen ones marked "✓ ".
import type { LibraryStateV2 } from "../foundation/records";
import { lowerCaseMatch } from "../tags/TagGroupList";
import { TagToggleChooser } from "../tags/TagToggleChooser";

export interface TagChooserBodyProps {
  state: LibraryStateV2;
  selected: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  onToggle: (tagId: string) => void;
}

export function TagChooserBody({ state, selected, search, onSearch, onToggle }: TagChooserBodyProps) {
  return (
    <div className="space-y-3">
      <TagToggleChooser
        state={state}
        search={search}
        onSearch={onSearch}
        isOn={(id) => selected.includes(id)}
        onToggle={onToggle}
        marked
        inputLabel="搜索标签"
        listClassName="max-h-80 overflow-y-auto"
        matcher={lowerCaseMatch}
        keepEmpty
        boxed={false}
      />
    </div>
  );
}
