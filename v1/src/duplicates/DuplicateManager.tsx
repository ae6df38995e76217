// The duplicate manager: runs the check, shows the certain and possible groups and the ignored
// list, selects and deletes copies to the recycle bin (their tags merged into the kept copy's
// key), ignores and restores groups, previews a copy, and folds into a small card.
import { useCallback, useEffect, useMemo, useState, type Dispatch, type SetStateAction } from "react";
import { Minus, X } from "lucide-react";
import { Button } from "../foundation/Button";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { dragRegion } from "../foundation/host";
import { batchDeleteTracks, failureText, ignoreDuplicateGroup, unignoreDuplicateGroup } from "../foundation/commands";
import type { DuplicateGroup, TrackV2 } from "../foundation/records";
import type { TagStateDocument } from "../tags/tagModel";
import { deletedPaths, mergeDeletedTags, tagMergeRan, withoutDeleted } from "./afterDelete";
import { DeleteDuplicatesConfirm } from "./DeleteDuplicatesConfirm";
import { DuplicateGroupCard } from "./DuplicateGroupCard";
import { DuplicatePreviewPlayer } from "./DuplicatePreviewPlayer";
import { DuplicateProgressView } from "./DuplicateProgressView";
import { sizeText } from "./duplicateRules";
import {
  deselectAll,
  filesToDelete,
  savedBytes,
  selectSuggested,
  tagMergeMap,
  toggleGroup,
  toggleOne,
} from "./duplicateSelection";
import { groupCardHeight } from "./groupLayout";
import { GroupWindow } from "./GroupWindow";
import { IgnoredGroupCard } from "./IgnoredGroupCard";
import { MinimizedDuplicateCard } from "./MinimizedDuplicateCard";
import { useDuplicateCheck } from "./useDuplicateCheck";

type Tab = "certain" | "possible" | "ignored";

export interface DuplicateManagerProps {
  isOpen: boolean;
  onClose: () => void;
  mediaBaseUrl: string;
  libraryRoot: string;
  tagState: TagStateDocument;
  /** Receives the tag merge of a deletion, so the page's copy matches the stored document. */
  setTagState: Dispatch<SetStateAction<TagStateDocument>>;
  onPauseMainPlayer: () => void;
  onRefreshLibrary: () => Promise<void>;
}

const EMPTY_GROUPS: DuplicateGroup[] = [];

export function DuplicateManager(p: DuplicateManagerProps) {
  const { config } = useTheme();
  const { state, actions } = useDuplicateCheck();
  const [tab, setTab] = useState<Tab>("certain");
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [preview, setPreview] = useState<TrackV2 | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [minimized, setMinimized] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const { reset } = actions;

  // An opening shows no preview and no confirmation left from the last one, from its first paint.
  useOpening(p.isOpen, () => {
    setPreview(null);
    setConfirmOpen(false);
    setMinimized(false);
  });
  // Closing lets the check's result and the selection go (nothing of them is painted meanwhile).
  useEffect(() => {
    if (p.isOpen) return;
    reset();
    setSelection(new Set());
    setMinimized(false);
  }, [p.isOpen, reset]);

  const { onClose } = p;
  useEffect(() => {
    if (!p.isOpen || minimized || confirmOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [p.isOpen, minimized, confirmOpen, onClose]);

  const { result } = state;
  const groups =
    tab === "certain"
      ? (result?.certainGroups ?? EMPTY_GROUPS)
      : tab === "possible"
        ? (result?.possibleGroups ?? EMPTY_GROUPS)
        : EMPTY_GROUPS;
  const toDelete = useMemo(() => filesToDelete(selection, groups), [selection, groups]);
  const canIgnore = tab === "possible";
  const heightOf = useCallback(
    (i: number) => groupCardHeight(groups[i], !collapsed.has(groups[i].groupId), canIgnore),
    [groups, collapsed, canIgnore],
  );

  // The card callbacks keep their identity, so that a scroll frame renders only the cards that
  // come into view and leaves the others as they are.
  const toggleExpanded = useCallback(
    (groupId: string) =>
      setCollapsed((c) => {
        const next = new Set(c);
        if (next.has(groupId)) next.delete(groupId);
        else next.add(groupId);
        return next;
      }),
    [],
  );
  const toggleSelect = useCallback((path: string) => setSelection((s) => toggleOne(s, path)), []);
  const toggleGroupSelection = useCallback((g: DuplicateGroup) => setSelection((s) => toggleGroup(s, g)), []);
  const ignore = useCallback(
    async (group: DuplicateGroup) => {
      try {
        await ignoreDuplicateGroup(
          group.groupId,
          group.reason,
          group.tracks.map((t) => t.absPath || ""),
        );
        actions.updateResult((r) =>
          r
            ? {
                certainGroups: r.certainGroups.filter((g) => g.groupId !== group.groupId),
                possibleGroups: r.possibleGroups.filter((g) => g.groupId !== group.groupId),
              }
            : r,
        );
        await actions.refreshIgnoredList();
      } catch (e) {
        console.error("忽略失败:", e);
      }
    },
    [actions],
  );
  const ignoreGroup = useCallback((g: DuplicateGroup) => void ignore(g), [ignore]);

  if (!p.isOpen) return null;

  const startCheck = () => {
    setSelection(new Set());
    void actions.startCheck();
  };

  const restore = async (groupId: string) => {
    try {
      await unignoreDuplicateGroup(groupId);
      await actions.refreshIgnoredList();
    } catch (e) {
      console.error("取消忽略失败:", e);
    }
  };

  const runDelete = async () => {
    if (toDelete.length === 0) return;
    const absPaths = toDelete;
    const mergeTagsFor = tagMergeMap(selection, groups);
    const members = groups.flatMap((g) => g.tracks);
    setDeleting(true);
    let failure: string | undefined;
    try {
      await batchDeleteTracks({ absPaths, deleteLyrics: true, libraryRoot: p.libraryRoot, mergeTagsFor });
    } catch (e) {
      failure = failureText(e);
      console.error("删除失败:", e);
    }
    // A partly failed call has merged the tags and moved some files all the same: the page's
    // tag-state copy and the groups follow what happened on disk.
    const gone = deletedPaths(absPaths, failure);
    if (tagMergeRan(failure)) p.setTagState((doc) => mergeDeletedTags(doc, mergeTagsFor, members));
    if (failure === undefined) setConfirmOpen(false);
    if (gone.length > 0) {
      await p.onRefreshLibrary();
      actions.updateResult((r) => (r ? withoutDeleted(r, gone) : r));
      if (failure === undefined) {
        setSelection(new Set());
      } else {
        const left = new Set([...selection].filter((x) => !gone.includes(x)));
        setSelection(left);
        const after = withoutDeleted({ certainGroups: groups, possibleGroups: [] }, gone).certainGroups;
        if (filesToDelete(left, after).length === 0) setConfirmOpen(false);
      }
    }
    setDeleting(false);
  };

  const counts = {
    certain: result?.certainGroups.length ?? 0,
    possible: result?.possibleGroups.length ?? 0,
    ignored: state.ignoredList.length,
  };
  const saving = savedBytes(selection, groups);

  const tabs: [Tab, string, string | undefined][] = [
    ["certain", `一定重复 (${counts.certain})`, "判断依据（按优先级）：1.文件指纹相同 2.声纹ID相同"],
    [
      "possible",
      `可能重复 (${counts.possible})`,
      "满足以下任一条件：1.元数据相同（名称 + 艺术家） 2.声纹相似 (>90%，且声纹 ID 不同)",
    ],
    ["ignored", `已忽略 (${counts.ignored})`, undefined],
  ];

  const content = () => {
    if (state.loading && state.progress) return <DuplicateProgressView progress={state.progress} />;
    if (state.loading && !result) {
      return (
        <div className="flex flex-col items-center gap-2 py-12 text-sm">
          <span className="animate-spin text-2xl" aria-hidden="true">
            ⟳
          </span>
          正在检测重复文件...
        </div>
      );
    }
    if (state.error) {
      return (
        <div className="flex flex-col items-center gap-3 py-12 text-sm">
          <div className="break-all text-red-600">{state.error}</div>
          <Button size="sm" onClick={startCheck}>
            重试
          </Button>
        </div>
      );
    }
    if (!result) {
      return (
        <div className="flex flex-col items-center gap-3 py-12 text-sm" style={{ color: config.textSecondary }}>
          <div>{'点击"刷新"按钮检测重复文件'}</div>
          <Button variant="primary" size="sm" onClick={startCheck}>
            开始检测
          </Button>
        </div>
      );
    }
    if (tab === "ignored") {
      if (state.ignoredList.length === 0) {
        return (
          <div className="py-12 text-center text-sm" style={{ color: config.textMuted }}>
            暂无忽略的重复
          </div>
        );
      }
      return (
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-3">
          {state.ignoredList.map((item) => (
            <IgnoredGroupCard key={item.groupId} item={item} onRestore={(id) => void restore(id)} />
          ))}
        </div>
      );
    }
    if (groups.length === 0) {
      return (
        <div className="py-12 text-center text-sm" style={{ color: config.textMuted }}>
          {`未发现${tab === "certain" ? "一定" : "可能"}重复的音乐`}
        </div>
      );
    }
    return (
      <GroupWindow
        className="min-h-0 flex-1 px-5 py-3"
        data-testid="duplicate-groups"
        count={groups.length}
        heightOf={heightOf}
        keyOf={(i) => groups[i].groupId}
        renderItem={(i) => (
          <DuplicateGroupCard
            group={groups[i]}
            selectedPaths={selection}
            onToggleSelect={toggleSelect}
            onToggleGroup={toggleGroupSelection}
            onPlay={setPreview}
            onIgnore={ignoreGroup}
            canIgnore={canIgnore}
            tagState={p.tagState}
            expanded={!collapsed.has(groups[i].groupId)}
            onToggleExpanded={toggleExpanded}
          />
        )}
      />
    );
  };

  // Minimised, the dialog stays mounted but hidden, so a preview plays on and the lists keep
  // their place.
  return (
    <>
      {minimized && (
        <MinimizedDuplicateCard state={state} toDelete={toDelete.length} onRestore={() => setMinimized(false)} />
      )}
      <div
        className={[
          "fixed inset-0 z-[90] flex items-center justify-center bg-slate-950/30",
          minimized ? "hidden" : "",
        ].join(" ")}
        {...dragRegion}
      >
        <div
          role="dialog"
          aria-label="音乐去重"
          tabIndex={-1}
          className="flex h-[85vh] w-[90vw] max-w-[1024px] flex-col overflow-hidden rounded-2xl border shadow-xl"
          style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
        >
          <div
            className="flex shrink-0 items-start justify-between border-b px-5 py-3"
            style={{ borderColor: config.borderLight }}
          >
            <div>
              <h2 className="text-base font-semibold">音乐去重</h2>
              <div className="text-xs" style={{ color: config.textMuted }} data-testid="duplicate-summary">
                {state.loading
                  ? "加载中..."
                  : result
                    ? `一定重复 ${counts.certain} 组 · 可能重复 ${counts.possible} 组 · 已忽略 ${counts.ignored} 组` +
                      (toDelete.length > 0 ? `(将删除 ${toDelete.length} 个文件)` : "")
                    : ""}
              </div>
            </div>
            <div className="flex gap-1">
              <button
                type="button"
                title="最小化"
                aria-label="最小化"
                className="rounded p-2 hover:opacity-80"
                onClick={() => setMinimized(true)}
              >
                <Minus size={16} aria-hidden="true" />
              </button>
              <button
                type="button"
                title="关闭"
                aria-label="关闭"
                className="rounded p-2 hover:opacity-80"
                onClick={p.onClose}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </div>
          </div>
          <div role="tablist" className="flex shrink-0 gap-1 border-b px-5" style={{ borderColor: config.borderLight }}>
            {tabs.map(([id, label, hint]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={[
                  "flex items-center gap-1 border-b-2 px-3 py-2 text-sm",
                  tab === id ? "border-blue-500 font-medium" : "border-transparent",
                ].join(" ")}
                onClick={() => setTab(id)}
              >
                {label}
                {hint && (
                  <span className="cursor-help text-xs opacity-60" title={hint}>
                    ?
                  </span>
                )}
              </button>
            ))}
          </div>
          <div className="flex min-h-0 flex-1 flex-col">{content()}</div>
          <DuplicatePreviewPlayer
            track={preview}
            mediaBaseUrl={p.mediaBaseUrl}
            onPauseMainPlayer={p.onPauseMainPlayer}
          />
          <div
            className="flex shrink-0 items-center gap-2 border-t px-5 py-3"
            style={{ borderColor: config.borderLight }}
          >
            {tab !== "ignored" && groups.length > 0 && (
              <>
                <Button size="sm" onClick={() => setSelection((s) => selectSuggested(s, groups))}>
                  勾选推荐删除
                </Button>
                <Button size="sm" onClick={() => setSelection((s) => deselectAll(s, groups))}>
                  取消全选
                </Button>
                <Button size="sm" onClick={startCheck} disabled={state.loading}>
                  重新扫描
                </Button>
              </>
            )}
            {tab === "ignored" && (
              <Button size="sm" onClick={startCheck} disabled={state.loading}>
                重新扫描
              </Button>
            )}
            {toDelete.length > 0 && (
              <span className="text-xs" style={{ color: config.textSecondary }}>
                可节省: {sizeText(saving)}
              </span>
            )}
            {tab !== "ignored" && toDelete.length > 0 && (
              <Button
                size="sm"
                variant="danger"
                className="ml-auto"
                disabled={state.loading}
                onClick={() => setConfirmOpen(true)}
              >
                删除选中音乐 ({toDelete.length})
              </Button>
            )}
          </div>
        </div>
        <DeleteDuplicatesConfirm
          open={confirmOpen}
          tabLabel={tab === "certain" ? "一定重复" : "可能重复"}
          paths={toDelete}
          deleting={deleting}
          onCancel={() => {
            if (!deleting) setConfirmOpen(false);
          }}
          onConfirm={() => void runDelete()}
        />
      </div>
    </>
  );
}
