// A searchable chooser of tags over a dimmed backdrop: a click on a chip toggles it through the
// caller; a press outside the panel closes. The search starts empty at every opening.
import { useState } from "react";
import type { LibraryStateV2 } from "../foundation/records";
import { DialogFrame } from "../foundation/DialogFrame";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { TagToggleChooser } from "./TagToggleChooser";

export interface TagPickerDialogProps {
  open: boolean;
  state: LibraryStateV2;
  selectedTagIds: ReadonlySet<string>;
  onToggleTag: (tagId: string) => void;
  onClose: () => void;
  title?: string;
}

export function TagPickerDialog({ open, state, selectedTagIds, onToggleTag, onClose, title }: TagPickerDialogProps) {
  const { config } = useTheme();
  const [search, setSearch] = useState("");
  useOpening(open, () => setSearch(""));
  return (
    <DialogFrame
      open={open}
      onClose={onClose}
      label={title ?? "选择标签"}
      layerClassName="z-[110]"
      className="flex max-h-[80vh] w-[640px] flex-col rounded-2xl border p-4 shadow-xl"
      style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
    >
      {title ? <h2 className="mb-3 text-base font-semibold">{title}</h2> : null}
      <TagToggleChooser
        state={state}
        search={search}
        onSearch={setSearch}
        isOn={(id) => selectedTagIds.has(id)}
        onToggle={onToggleTag}
        inputClassName="mb-3 shrink-0"
        listClassName="min-h-0 flex-1 overflow-y-auto"
      />
    </DialogFrame>
  );
}
