// The small dialogs of the track list: list fields, folder moves and the batch metadata edit.
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { ChevronRight, Folder } from "lucide-react";
import { moveTrackToDirectory } from "../foundation/commands";
import { Modal } from "../foundation/Modal";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { allDirPaths, moveTargetTree, type DirNode } from "./dirTree";
import type { TagStateDocument } from "./tagModel";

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

/** A centred panel without a backdrop; Escape closes it. */
function FloatingPanel({
  open,
  width,
  onClose,
  label,
  children,
}: {
  open: boolean;
  width: number;
  onClose: () => void;
  label: string;
  children: ReactNode;
}) {
  const { config } = useTheme();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  if (!open) return null;
  return (
    <div
      role="dialog"
      aria-label={label}
      className="fixed top-1/2 left-1/2 z-[100] flex max-h-[80vh] -translate-x-1/2 -translate-y-1/2 flex-col rounded-2xl border p-5 shadow-2xl"
      style={{
        width,
        maxWidth: "95vw",
        backgroundColor: config.cardBg,
        borderColor: config.border,
        color: config.text,
      }}
    >
      <h2 className="mb-3 text-base font-semibold">{label}</h2>
      {children}
    </div>
  );
}

export interface FolderPickerTreeProps {
  node: DirNode;
  depth: number;
  selectedPath: string | null;
  expandedPaths: ReadonlySet<string>;
  onToggleExpand: (path: string) => void;
  onSelect: (path: string) => void;
}

export function FolderPickerTree({
  node,
  depth,
  selectedPath,
  expandedPaths,
  onToggleExpand,
  onSelect,
}: FolderPickerTreeProps) {
  const { config } = useTheme();
  const expanded = expandedPaths.has(node.path);
  const hasChildren = node.children.length > 0;
  return (
    <>
      <div
        role="treeitem"
        aria-selected={selectedPath === node.path}
        aria-expanded={hasChildren ? expanded : undefined}
        className="flex cursor-pointer items-center gap-1.5 rounded-lg py-1 pr-2 text-sm hover:bg-(--fp-hover)"
        style={
          {
            paddingLeft: 8 + 20 * depth,
            "--fp-hover": config.hoverBg,
            backgroundColor: selectedPath === node.path ? config.sidebarActiveBg : undefined,
          } as CSSProperties
        }
        onClick={() => onSelect(node.path)}
      >
        {hasChildren ? (
          <button
            type="button"
            aria-label={expanded ? "收起" : "展开"}
            className="inline-flex h-4 w-4 items-center justify-center"
            onClick={(e) => {
              e.stopPropagation();
              onToggleExpand(node.path);
            }}
          >
            <ChevronRight
              size={12}
              className={expanded ? "rotate-90 transition-transform" : "transition-transform"}
              aria-hidden="true"
            />
          </button>
        ) : (
          <span className="inline-block w-4" />
        )}
        <Folder size={14} aria-hidden="true" />
        <span className="min-w-0 flex-1 truncate">{node.name}</span>
        <span className="text-xs" style={{ color: config.textMuted }}>
          {node.count}
        </span>
      </div>
      {expanded
        ? node.children.map((c) => (
            <FolderPickerTree
              key={c.path}
              node={c}
              depth={depth + 1}
              selectedPath={selectedPath}
              expandedPaths={expandedPaths}
              onToggleExpand={onToggleExpand}
              onSelect={onSelect}
            />
          ))
        : null}
    </>
  );
}

/** The folder choice shared by both move dialogs; the choice clears and all nodes expand on opening. */
function useFolderChoice(open: boolean, allTracks: readonly TrackV2[]) {
  const tree = useMemo(() => (open ? moveTargetTree(allTracks) : []), [open, allTracks]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    if (!open) return;
    setChosen(null);
    setExpanded(new Set(allDirPaths(tree)));
    // Only on opening: later list changes keep the user's choice.
  }, [open]);
  const toggle = (path: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  return { tree, chosen, setChosen, expanded, toggle };
}

function FolderChoice({ choice }: { choice: ReturnType<typeof useFolderChoice> }) {
  const { config } = useTheme();
  return (
    <div
      role="tree"
      className="min-h-32 flex-1 overflow-y-auto rounded-xl border p-1"
      style={{ borderColor: config.border }}
    >
      {choice.tree.length === 0 ? (
        <div className="py-6 text-center text-sm" style={{ color: config.textMuted }}>
          暂无目录
        </div>
      ) : (
        choice.tree.map((n) => (
          <FolderPickerTree
            key={n.path}
            node={n}
            depth={0}
            selectedPath={choice.chosen}
            expandedPaths={choice.expanded}
            onToggleExpand={choice.toggle}
            onSelect={choice.setChosen}
          />
        ))
      )}
    </div>
  );
}

function DialogButtons({
  busy,
  canRun,
  runLabel,
  busyLabel,
  onCancel,
  onRun,
}: {
  busy: boolean;
  canRun: boolean;
  runLabel: string;
  busyLabel: string;
  onCancel: () => void;
  onRun: () => void;
}) {
  const { config } = useTheme();
  return (
    <div className="mt-4 flex justify-end gap-2">
      <button
        type="button"
        disabled={busy}
        className="rounded-lg px-4 py-1.5 text-sm disabled:opacity-50"
        style={{ backgroundColor: config.buttonSecondaryBg, color: config.buttonSecondaryText }}
        onClick={onCancel}
      >
        取消
      </button>
      <button
        type="button"
        disabled={busy || !canRun}
        className="rounded-lg px-4 py-1.5 text-sm disabled:opacity-50"
        style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
        onClick={onRun}
      >
        {busy ? busyLabel : runLabel}
      </button>
    </div>
  );
}

export interface MoveToDirectoryDialogProps {
  track: TrackV2 | null;
  libraryRoot: string;
  isOpen: boolean;
  onClose: () => void;
  onMoved: (trackId: string, moved: TrackV2) => void;
  allTracks: readonly TrackV2[];
}

export function MoveToDirectoryDialog({
  track,
  libraryRoot,
  isOpen,
  onClose,
  onMoved,
  allTracks,
}: MoveToDirectoryDialogProps) {
  const open = isOpen && track !== null;
  const choice = useFolderChoice(open, allTracks);
  const [moving, setMoving] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    if (open) setError("");
  }, [open]);
  const run = async () => {
    if (!track) return;
    if (choice.chosen === null) {
      setError("请选择目标目录");
      return;
    }
    setMoving(true);
    setError("");
    try {
      const moved = await moveTrackToDirectory(track.absPath, libraryRoot + "/" + choice.chosen);
      setMoving(false);
      onMoved(track.id, moved);
      onClose();
    } catch (e) {
      setError(e instanceof Error ? e.message : "移动文件失败");
      setMoving(false);
    }
  };
  return (
    <FloatingPanel open={open} width={480} onClose={() => !moving && onClose()} label="移动到目录">
      <p className="mb-2 text-sm">选择要将 "{track?.name}" 移动到的目录：</p>
      <FolderChoice choice={choice} />
      {error ? <div className="mt-2 rounded-lg bg-rose-50 px-3 py-2 text-sm text-rose-600">{error}</div> : null}
      <DialogButtons
        busy={moving}
        canRun={choice.chosen !== null}
        runLabel="移动"
        busyLabel="移动中..."
        onCancel={onClose}
        onRun={run}
      />
    </FloatingPanel>
  );
}

export interface BatchMoveDialogProps {
  libraryRoot: string;
  isOpen: boolean;
  onClose: () => void;
  /** Runs the batch move to the chosen folder; the dialog stays busy until it settles. */
  onMove: (path: string) => Promise<void> | void;
  allTracks: readonly TrackV2[];
}

export function BatchMoveDialog({ isOpen, onClose, onMove, allTracks }: BatchMoveDialogProps) {
  const choice = useFolderChoice(isOpen, allTracks);
  const [moving, setMoving] = useState(false);
  const run = async () => {
    if (choice.chosen === null) return;
    setMoving(true);
    try {
      await onMove(choice.chosen);
    } finally {
      // A refused or empty run leaves the dialog usable again instead of locked.
      setMoving(false);
    }
  };
  return (
    <FloatingPanel open={isOpen} width={480} onClose={() => !moving && onClose()} label="批量移动到目录">
      <p className="mb-2 text-sm">选择目标目录：</p>
      <FolderChoice choice={choice} />
      <DialogButtons
        busy={moving}
        canRun={choice.chosen !== null}
        runLabel="移动"
        busyLabel="移动中..."
        onCancel={onClose}
        onRun={run}
      />
    </FloatingPanel>
  );
}

export interface BatchMetadataDialogProps {
  isOpen: boolean;
  count: number;
  artist: string;
  album: string;
  saving: boolean;
  onArtistChange: (v: string) => void;
  onAlbumChange: (v: string) => void;
  onCancel: () => void;
  onConfirm: () => void;
}

export function BatchMetadataDialog(p: BatchMetadataDialogProps) {
  const { config } = useTheme();
  const input = (label: string, value: string, onChange: (v: string) => void) => (
    <label className="mb-3 block text-sm">
      <span className="mb-1 block">{label}</span>
      <input
        type="text"
        placeholder="留空表示不修改"
        aria-label={label}
        className="h-9 w-full rounded-xl border px-3 outline-none"
        style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
  return (
    <FloatingPanel open={p.isOpen} width={400} onClose={() => !p.saving && p.onCancel()} label="批量修改元数据">
      <p className="mb-3 text-sm">将修改 {p.count} 首歌曲的元数据：</p>
      {input("艺术家", p.artist, p.onArtistChange)}
      {input("专辑", p.album, p.onAlbumChange)}
      <div className="rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700">
        此操作将直接修改选中的 {p.count} 个音乐文件的元数据标签。建议在操作前备份重要文件。
      </div>
      <DialogButtons
        busy={p.saving}
        canRun={p.artist.trim() !== "" || p.album.trim() !== ""}
        runLabel="确认修改"
        busyLabel="修改中..."
        onCancel={p.onCancel}
        onRun={p.onConfirm}
      />
    </FloatingPanel>
  );
}
