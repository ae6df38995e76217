// The tag manager: adds, renames, recolours and deletes tag groups and tags, sets each group's AI
// use and hint, and reorders groups and tags by dragging (or, on a focused grip, by the arrow
// keys). Every change goes to the shell's document setter as a new document.
import { useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { GripVertical, Plus, Trash2 } from "lucide-react";
import type { Tag, TagGroup } from "../foundation/records";
import { Button } from "../foundation/Button";
import { ColorPicker } from "../foundation/ColorPicker";
import { confirmDialog } from "../foundation/confirm";
import { Modal } from "../foundation/Modal";
import { OptionSelect } from "../foundation/OptionSelect";
import { TagChip } from "../foundation/TagChip";
import { TextInput } from "../foundation/TextInput";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { newGroupId, resolveTagColor, type TagStateDocument } from "./tagModel";
import {
  addGroup,
  addTag,
  deleteGroup,
  deleteTag,
  groupsInOrder,
  moveGroup,
  moveTag,
  renameGroup,
  renameTag,
  setGroupAiDescription,
  setGroupColor,
  setTagColor,
  stepGroup,
  stepTag,
  tagCount,
  toggleGroupAi,
} from "./tagVocabulary";
import { tagDropTarget, useTagDrag, type DragView } from "./useTagDrag";

export interface TagManagerDialogProps {
  open: boolean;
  state: TagStateDocument;
  setState: (update: (prev: TagStateDocument) => TagStateDocument) => void;
  onClose: () => void;
}

/** The confirmation text for deleting a tag. */
export function deleteTagMessage(name: string): string {
  return `确定要删除标签"${name}"吗？\n\n删除后，该标签将从所有歌曲中移除。`;
}

/** The confirmation text for deleting a group holding `tags` tags. */
export function deleteGroupMessage(name: string, tags: number): string {
  const head = `确定要删除标签组"${name}"吗？`;
  return tags > 0 ? `${head}\n\n该标签组包含 ${tags} 个标签，删除后这些标签将从所有歌曲中移除。` : head;
}

/** The colour a picker shows for a stored colour value: palette names mapped, "#..." as is. */
function pickerColor(value: string | null | undefined): string | undefined {
  return value ? resolveTagColor(value) : undefined;
}

/** Keyboard moves on a focused grip: arrows up/left one step earlier, down/right one later. */
function arrowStep(e: KeyboardEvent): -1 | 1 | 0 {
  if (e.key === "ArrowUp" || e.key === "ArrowLeft") return -1;
  if (e.key === "ArrowDown" || e.key === "ArrowRight") return 1;
  return 0;
}

interface NameEditorProps {
  initial: string;
  label: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}

/** An edit field with focus: Enter or leaving saves, Escape ends without a change. */
function NameEditor({ initial, label, onSave, onCancel }: NameEditorProps) {
  const { config } = useTheme();
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const end = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    if (save) onSave(text);
    else onCancel();
  };
  return (
    <input
      type="text"
      autoFocus
      aria-label={label}
      className="h-7 min-w-0 rounded-lg border px-2 text-sm outline-none"
      style={{ backgroundColor: config.inputBg, borderColor: config.accent, color: config.text }}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === "Enter") end(true);
        if (e.key === "Escape") {
          e.stopPropagation(); // ends the edit, not the dialog
          end(false);
        }
      }}
      onBlur={() => end(true)}
    />
  );
}

export function TagManagerDialog({ open, state, setState, onClose }: TagManagerDialogProps) {
  const { config } = useTheme();
  const [newGroup, setNewGroup] = useState("");
  const [newTag, setNewTag] = useState("");
  const [target, setTarget] = useState<string | undefined>(undefined);
  const [editingTag, setEditingTag] = useState<{ id: string; color: string | null | undefined } | null>(null);
  const [editingGroup, setEditingGroup] = useState<string | null>(null);
  const groups = groupsInOrder(state);

  // Opening: keep the target group while it exists, else the first group; drop a tag rename.
  const stateRef = useRef(state);
  stateRef.current = state;
  useOpening(open, () => {
    setTarget((t) => (t !== undefined && groups.some((g) => g.id === t) ? t : groups[0]?.id));
    setEditingTag(null);
  });

  const { view, begin } = useTagDrag({
    onDropGroup: (dragged, over) => setState((doc) => moveGroup(doc, dragged, over)),
    onDropTag: (tagId, hover) =>
      setState((doc) => {
        const to = tagDropTarget(doc, hover);
        return to ? moveTag(doc, tagId, to) : doc;
      }),
  });

  const submitGroup = () => {
    if (!newGroup.trim()) return;
    const id = newGroupId();
    const name = newGroup;
    setState((doc) => addGroup(doc, name, id).doc);
    setTarget(id);
    setNewGroup("");
  };
  const submitTag = () => {
    if (!target || !newTag.trim()) return;
    const name = newTag;
    setState((doc) => addTag(doc, target, name));
    setNewTag("");
  };

  const removeTag = async (tag: Tag) => {
    if (!(await confirmDialog(deleteTagMessage(tag.name)))) return;
    setState((doc) => deleteTag(doc, tag.id));
  };
  const removeGroup = async (group: TagGroup) => {
    if (!(await confirmDialog(deleteGroupMessage(group.name, group.tags.length)))) return;
    setState((doc) => deleteGroup(doc, group.id));
    setTarget((t) => (t === group.id ? groupsInOrder(stateRef.current).find((g) => g.id !== group.id)?.id : t));
  };

  const dragName = (v: DragView): string => {
    if (v.source.kind === "group") return state.tagGroups.find((g) => g.id === v.source.id)?.name ?? "标签组";
    for (const g of state.tagGroups) {
      const t = g.tags.find((x) => x.id === v.source.id);
      if (t) return t.name;
    }
    return "标签";
  };

  const sectionTitle = (text: ReactNode) => (
    <h3 className="mb-2 flex items-center gap-2 text-sm font-semibold" style={{ color: config.text }}>
      {text}
    </h3>
  );
  const selectStyle = { backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text };

  return (
    <Modal
      open={open}
      title="标签管理"
      onClose={onClose}
      className="max-w-5xl"
      footer={
        <div className="flex items-center justify-between gap-3">
          <span className="text-xs" style={{ color: config.textMuted }}>
            标签数据保存在曲库根目录的 JSON 文件中
          </span>
          <Button type="button" size="sm" onClick={onClose}>
            关闭
          </Button>
        </div>
      }
    >
      <div
        className={["grid gap-5 md:grid-cols-[320px_1fr]", view ? "select-none" : ""].join(" ")}
        style={{ "--accent": config.accent } as CSSProperties}
      >
        <div className="min-w-0 space-y-5">
          <section aria-label="新增标签组">
            {sectionTitle("新增标签组")}
            <div className="flex gap-2">
              <TextInput
                aria-label="标签组名称"
                className="min-w-0 flex-1"
                placeholder="例如：年代、乐器、语言..."
                value={newGroup}
                onChange={(e) => setNewGroup(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") submitGroup();
                }}
              />
              <Button
                type="button"
                size="sm"
                variant="primary"
                className="shrink-0"
                disabled={!newGroup.trim()}
                onClick={submitGroup}
              >
                <Plus size={14} aria-hidden="true" />
                添加
              </Button>
            </div>
          </section>
          <section aria-label="新增标签">
            {sectionTitle(
              <>
                新增标签
                <span
                  className="rounded-full px-2 py-0.5 text-xs font-normal"
                  style={{ backgroundColor: config.hoverBg, color: config.textSecondary }}
                >
                  {tagCount(state)} 个
                </span>
              </>,
            )}
            <OptionSelect
              aria-label="目标标签组"
              className="mb-2 h-10 w-full rounded-xl border px-2 text-sm"
              style={selectStyle}
              options={groups.length === 0 ? [["", "暂无标签组"]] : groups.map((g) => [g.id, g.name] as const)}
              value={target ?? ""}
              onChange={(v) => setTarget(v || undefined)}
            />
            <div className="flex gap-2">
              <TextInput
                aria-label="标签名称"
                className="min-w-0 flex-1"
                placeholder="例如：中文、英文、90后..."
                value={newTag}
                onChange={(e) => setNewTag(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") submitTag();
                }}
              />
              <Button
                type="button"
                size="sm"
                variant="primary"
                className="shrink-0"
                disabled={!target || !newTag.trim()}
                onClick={submitTag}
              >
                <Plus size={14} aria-hidden="true" />
                添加
              </Button>
            </div>
          </section>
        </div>

        <section aria-label="当前标签" className="min-w-0">
          {sectionTitle("当前标签")}
          {groups.length === 0 ? (
            <div className="rounded-xl border p-6 text-center text-sm" style={{ borderColor: config.borderLight }}>
              <div style={{ color: config.textSecondary }}>暂无标签组</div>
              <div className="text-xs" style={{ color: config.textMuted }}>
                在左侧添加第一个标签组
              </div>
            </div>
          ) : (
            <div className="space-y-3">
              {groups.map((group) => {
                const dragged = view?.source.kind === "group" && view.source.id === group.id;
                const targeted =
                  view !== null &&
                  view.hover?.groupId === group.id &&
                  (view.source.kind === "group" || view.source.groupId !== group.id);
                return (
                  <div
                    key={group.id}
                    data-group-card={group.id}
                    aria-label={`标签组 ${group.name}`}
                    role="group"
                    className="rounded-xl border p-3 transition-all duration-150"
                    style={{
                      borderColor: config.borderLight,
                      opacity: dragged ? 0.5 : 1,
                      transform: dragged ? "scale(0.98)" : undefined,
                      boxShadow: targeted ? `0 0 0 2px ${config.accent}` : undefined,
                    }}
                  >
                    <div
                      className="flex cursor-grab items-center gap-2 select-none"
                      onPointerDown={(e) => {
                        if ((e.target as Element).closest("input,select,textarea,[data-no-drag]")) return;
                        begin({ kind: "group", id: group.id }, e);
                      }}
                    >
                      <button
                        type="button"
                        aria-label={`移动标签组 ${group.name}`}
                        title="拖拽排序"
                        className="rounded p-0.5"
                        style={{ color: config.textMuted }}
                        onKeyDown={(e) => {
                          const step = arrowStep(e);
                          if (step === 0) return;
                          e.preventDefault();
                          setState((doc) => stepGroup(doc, group.id, step));
                        }}
                      >
                        <GripVertical size={14} aria-hidden="true" />
                      </button>
                      {editingGroup === group.id ? (
                        <NameEditor
                          initial={group.name}
                          label="标签组名称"
                          onSave={(text) => {
                            setState((doc) => renameGroup(doc, group.id, text));
                            setEditingGroup(null);
                          }}
                          onCancel={() => setEditingGroup(null)}
                        />
                      ) : (
                        <button
                          type="button"
                          title="点击编辑"
                          className="truncate text-sm font-semibold"
                          style={{ color: config.text }}
                          onClick={() => setEditingGroup(group.id)}
                        >
                          {group.name}
                        </button>
                      )}
                      <span className="flex-1" />
                      <label
                        data-no-drag
                        title="允许AI使用此标签组"
                        className="flex items-center gap-1 text-xs"
                        style={{ color: config.textSecondary }}
                      >
                        <input
                          type="checkbox"
                          checked={!!group.aiEnabled}
                          onChange={() => setState((doc) => toggleGroupAi(doc, group.id))}
                        />
                        AI
                      </label>
                      <span data-no-drag>
                        <ColorPicker
                          aria-label={`标签组颜色 ${group.name}`}
                          value={pickerColor(group.color)}
                          onChange={(c) => setState((doc) => setGroupColor(doc, group.id, c))}
                        />
                      </span>
                      <button
                        type="button"
                        data-no-drag
                        title="删除标签组"
                        aria-label={`删除标签组 ${group.name}`}
                        className="rounded p-1 text-rose-500 hover:bg-rose-500/10"
                        onClick={() => void removeGroup(group)}
                      >
                        <Trash2 size={14} aria-hidden="true" />
                      </button>
                    </div>
                    <input
                      type="text"
                      aria-label={`AI判断标准 ${group.name}`}
                      title="给AI的判断提示"
                      placeholder="AI判断标准（可选，如：根据歌手名、歌曲风格判断）"
                      className="mt-2 h-8 w-full rounded-lg border px-2 text-xs outline-none"
                      style={selectStyle}
                      value={group.aiDescription ?? ""}
                      onChange={(e) => {
                        const text = e.target.value;
                        setState((doc) => setGroupAiDescription(doc, group.id, text));
                      }}
                    />
                    <div data-tags-area={group.id} className="mt-2 flex min-h-8 flex-wrap items-center gap-2">
                      {group.tags.length === 0 ? (
                        <span className="text-xs" style={{ color: config.textMuted }}>
                          暂无标签
                        </span>
                      ) : (
                        group.tags.map((tag, i) => (
                          <TagItem
                            key={tag.id}
                            tag={tag}
                            group={group}
                            last={i === group.tags.length - 1}
                            view={view}
                            editingColor={editingTag?.id === tag.id ? editingTag.color : undefined}
                            editing={editingTag?.id === tag.id}
                            onBeginDrag={(e) => {
                              e.preventDefault();
                              begin({ kind: "tag", id: tag.id, groupId: group.id }, e);
                            }}
                            onStep={(step) => setState((doc) => stepTag(doc, tag.id, step))}
                            onEdit={() => setEditingTag({ id: tag.id, color: tag.color })}
                            onRename={(text) => {
                              setState((doc) => renameTag(doc, tag.id, text));
                              setEditingTag(null);
                            }}
                            onEndEdit={() => setEditingTag(null)}
                            onColor={(c) => setState((doc) => setTagColor(doc, tag.id, c))}
                            onDelete={() => void removeTag(tag)}
                          />
                        ))
                      )}
                    </div>
                  </div>
                );
              })}
            </div>
          )}
        </section>
      </div>
      {view ? (
        <div
          data-testid="tag-drag-label"
          className="pointer-events-none fixed z-[300] rounded-lg px-2 py-1 text-xs text-white shadow-lg"
          style={{ left: view.x + 12, top: view.y + 12, backgroundColor: config.accent }}
        >
          {dragName(view)}
        </div>
      ) : null}
    </Modal>
  );
}

interface TagItemProps {
  tag: Tag;
  group: TagGroup;
  last: boolean;
  view: DragView | null;
  editing: boolean;
  /** The tag's colour when its rename began (shown by its picker meanwhile). */
  editingColor: string | null | undefined;
  onBeginDrag: (e: PointerEvent) => void;
  onStep: (step: -1 | 1) => void;
  onEdit: () => void;
  onRename: (text: string) => void;
  onEndEdit: () => void;
  onColor: (color: string | undefined) => void;
  onDelete: () => void;
}

function TagItem(p: TagItemProps) {
  const { config } = useTheme();
  const { tag, group, view } = p;
  const dragged = view?.source.kind === "tag" && view.source.id === tag.id;
  const hovered = view?.source.kind === "tag" && view.hover?.tagId === tag.id;
  // The bar stands before the hovered tag, or after it when it is the group's last and the drop goes after.
  const barAfter = hovered && p.last && view?.hover?.position === "after";
  const shift = hovered ? (view?.hover?.position === "after" ? -4 : 4) : 0;
  const shownColor = p.editing ? p.editingColor : tag.color;
  return (
    <div
      data-tag-id={tag.id}
      className="relative flex items-center gap-1 rounded-lg px-1 py-0.5 transition-all duration-150"
      style={{
        opacity: dragged ? 0.4 : 1,
        transform: `${dragged ? "scale(0.95) " : ""}translateX(${shift}px)`,
      }}
    >
      {hovered ? (
        <span
          aria-hidden="true"
          className="absolute top-0 bottom-0 w-0.5 rounded"
          style={{ backgroundColor: config.accent, [barAfter ? "right" : "left"]: -4 }}
        />
      ) : null}
      <button
        type="button"
        title="拖拽排序"
        aria-label={`移动标签 ${tag.name}`}
        className="cursor-grab touch-none rounded"
        style={{ color: config.textMuted }}
        onPointerDown={p.onBeginDrag}
        onKeyDown={(e) => {
          const step = arrowStep(e);
          if (step === 0) return;
          e.preventDefault();
          p.onStep(step);
        }}
      >
        <GripVertical size={12} aria-hidden="true" />
      </button>
      {p.editing ? (
        <NameEditor initial={tag.name} label="标签名称" onSave={p.onRename} onCancel={p.onEndEdit} />
      ) : (
        <TagChip type="button" title="点击编辑" color={resolveTagColor(tag.color, group.color)} onClick={p.onEdit}>
          {tag.name}
        </TagChip>
      )}
      <ColorPicker
        aria-label={`标签颜色 ${tag.name}`}
        allowClear
        value={pickerColor(shownColor)}
        onChange={p.onColor}
      />
      <button
        type="button"
        title="删除"
        aria-label={`删除标签 ${tag.name}`}
        className="rounded p-0.5 text-rose-500 hover:bg-rose-500/10"
        onClick={p.onDelete}
      >
        <Trash2 size={12} aria-hidden="true" />
      </button>
    </div>
  );
}
