// The dialog that chooses the optional fields of the track list's rows.
import { Modal } from "../foundation/Modal";
import type { LibraryStateV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import type { TagStateDocument } from "../tags/tagModel";

const LIST_FIELDS = [
  { value: "systemModifiedAt", label: "系统修改时间", description: "显示文件在系统中的最后修改时间" },
  { value: "story", label: "音乐故事", description: "显示歌曲的故事、感想或背景介绍" },
] as const;

/** The document with a list field switched off, or switched on at the end. */
export function toggleListField<T extends LibraryStateV2>(doc: T, field: string): T {
  const fields = doc.trackListFields ?? [];
  return { ...doc, trackListFields: fields.includes(field) ? fields.filter((f) => f !== field) : [...fields, field] };
}

export interface ListFieldsDialogProps {
  open: boolean;
  onClose: () => void;
  state: LibraryStateV2;
  setState: (update: (doc: TagStateDocument) => TagStateDocument) => void;
}

export function ListFieldsDialog({ open, onClose, state, setState }: ListFieldsDialogProps) {
  const { config } = useTheme();
  const fields = state.trackListFields ?? [];
  return (
    <Modal
      open={open}
      onClose={onClose}
      title="列表字段设置"
      className="max-w-[400px]"
      footer={
        <div className="flex justify-end">
          <button
            type="button"
            className="rounded-lg px-4 py-1.5 text-sm"
            style={{ backgroundColor: config.buttonSecondaryBg, color: config.buttonSecondaryText }}
            onClick={onClose}
          >
            关闭
          </button>
        </div>
      }
    >
      <p className="mb-3 text-sm" style={{ color: config.textSecondary }}>
        选择要在音乐列表中显示的字段
      </p>
      {LIST_FIELDS.map((f) => (
        <label
          key={f.value}
          className="mb-2 flex cursor-pointer items-start gap-3 rounded-xl border p-3"
          style={{ borderColor: config.border }}
        >
          <input
            type="checkbox"
            className="mt-1"
            checked={fields.includes(f.value)}
            onChange={() => setState((doc) => toggleListField(doc, f.value))}
          />
          <span>
            <span className="block text-sm font-medium" style={{ color: config.text }}>
              {f.label}
            </span>
            <span className="block text-xs" style={{ color: config.textMuted }}>
              {f.description}
            </span>
          </span>
        </label>
      ))}
    </Modal>
  );
}
