import { useEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { Copy, FilePen, FolderOpen, Play, ScanSearch, Settings, Wifi } from "lucide-react";
import { openFolder } from "../foundation/commands";
import { confirmDialog } from "../foundation/confirm";
import { dragRegion } from "../foundation/host";
import type { LibraryStateV2 } from "../foundation/records";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { NO_DIR, ROOT_KEY, type DirNode } from "./dirTree";
import type { LibrarySummary } from "./listPipeline";
import { resolveTagColor, tagChipColor } from "../tags/tagModel";
import logoUrl from "../assets/logo.svg";
import { FolderTreeRow } from "./FolderTreeRow";
import { PRODUCT_NAME } from "../foundation/product";

/** The text of the folder-play confirmation. */
export function dirPlayConfirmText(name: string, n: number): string {
  return (
    `确定要用"${name}"目录下的 ${n} 首歌曲替换当前播放队列吗？\n\n` +
    `注意：替换后播放历史将被清空，无法直接通过"上一首"切换回之前的歌曲。如需查看之前播放的歌曲，可通过音乐列表按"最近播放时间"降序查看。`
  );
}

export interface SidebarProps {
  sidebarWidth: number;
  dirTree: readonly DirNode[];
  selectedDir: string;
  expandedDirs: ReadonlySet<string>;
  state: LibraryStateV2;
  /** One-pass counts of the tag-filtered list. */
  summary: LibrarySummary;
  /**
   * Whether `summary` and `dirTree` count the library yet (not while it loads or first shows):
   * until then the root row and the tag chips show a quiet placeholder instead of their counts.
   */
  countsKnown: boolean;
  /** Folder path ("" for all) -> tracks of the whole library there and below: what a folder play queues. */
  libraryFolderTotals: ReadonlyMap<string, number>;
  selectedTagIds: ReadonlySet<string>;
  filterUntagged: boolean;
  libraryRoot: string;
  /** The press on the resize handle; the shell follows the mouse from there. */
  onResizeStart: (e: { preventDefault: () => void }) => void;
  onToggleExpandDir: (key: string) => void;
  onSelectDir: (key: string) => void;
  onToggleFilterTag: (tagId: string) => void;
  onToggleFilterUntagged: () => void;
  onClearTagFilter: () => void;
  onOpenLibrarySettings: () => void;
  onScanFolder: () => void;
  // Entry points of other views; an entry whose view is absent is not shown.
  onOpenDuplicateManager?: () => void;
  onOpenBatchRename?: () => void;
  onOpenManageTags?: () => void;
  onOpenAutoTagRules?: () => void;
  /** Replaces the queue with the library's tracks under the folder path ("" for the root). */
  onPlayDir?: (path: string) => void;
  onOpenSync?: () => void;
}

async function askAndPlay(name: string, queued: number, path: string, onPlayDir: ((path: string) => void) | undefined) {
  if (onPlayDir === undefined) return; // no player to queue into
  if (queued <= 0) return;
  if (await confirmDialog(dirPlayConfirmText(name, queued))) onPlayDir(path);
}

export function DirectoryPlayButton({ name, count, onPlay }: { name: string; count: number; onPlay: () => void }) {
  return (
    <button
      type="button"
      title={`播放该目录 (${count}首)`}
      aria-label={`播放 ${name}`}
      className="invisible inline-flex h-5 w-5 items-center justify-center rounded group-hover:visible"
      onClick={(e) => {
        e.stopPropagation();
        onPlay();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <Play size={12} aria-hidden="true" />
    </button>
  );
}

/** Stands for a count not known yet: drawn quietly, and marked as busy for assistive technology. */
function PendingCount() {
  return (
    <span aria-busy="true" className="ml-0.5 opacity-60">
      …
    </span>
  );
}

export interface DirectoryTreeNodeProps {
  node: DirNode;
  depth: number;
  selectedDir: string;
  expandedDirs: ReadonlySet<string>;
  summary: LibrarySummary;
  libraryFolderTotals: ReadonlyMap<string, number>;
  onToggleExpandDir: (key: string) => void;
  onSelectDir: (key: string) => void;
  onPlayDir?: (path: string) => void;
}

export function DirectoryTreeNode(p: DirectoryTreeNodeProps) {
  const { config } = useTheme();
  const { node, depth } = p;
  const expanded = p.expandedDirs.has(node.path);
  const hasChildren = node.children.length > 0;
  const selected = p.selectedDir === node.path;
  const tagged = p.summary.taggedByFolder.get(node.path) ?? 0;
  const playable = node.path !== NO_DIR;
  const queued = playable ? (p.libraryFolderTotals.get(node.path) ?? 0) : 0;
  const play = () => askAndPlay(node.name, queued, node.path, p.onPlayDir);
  return (
    <>
      <FolderTreeRow
        name={node.name}
        title={node.path}
        indent={8 + 12 * depth}
        selected={selected}
        expanded={expanded}
        hasChildren={hasChildren}
        count={`${tagged}/${node.count}`}
        mutedColor={config.textMuted}
        selectedBg={config.sidebarActiveBg}
        selectedText={config.sidebarActiveText}
        text={config.sidebarText}
        focusable
        onSelect={() => p.onSelectDir(node.path)}
        onToggleExpand={() => p.onToggleExpandDir(node.path)}
        onDoubleClick={() => {
          if (playable && node.count > 0) void play();
        }}
        action={
          playable && node.count > 0 && p.onPlayDir ? (
            <DirectoryPlayButton name={node.name} count={queued} onPlay={play} />
          ) : null
        }
      />
      {expanded ? node.children.map((c) => <DirectoryTreeNode key={c.path} {...p} node={c} depth={depth + 1} />) : null}
    </>
  );
}

/** A section header that sticks to the top of the scrolling area and shows a shadow once stuck. */
function StickyHeader({ scrollRef, children }: { scrollRef: RefObject<HTMLDivElement | null>; children: ReactNode }) {
  const { config } = useTheme();
  const ref = useRef<HTMLDivElement>(null);
  const [stuck, setStuck] = useState(false);
  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const check = () => {
      const el = ref.current;
      if (!el) return;
      setStuck(area.scrollTop > 0 && el.getBoundingClientRect().top <= area.getBoundingClientRect().top);
    };
    area.addEventListener("scroll", check, { passive: true });
    return () => area.removeEventListener("scroll", check);
  }, [scrollRef]);
  return (
    <div
      ref={ref}
      className={[
        "sticky top-0 z-10 flex items-center justify-between px-3 py-2 text-xs font-semibold",
        stuck ? "shadow-sm" : "",
      ].join(" ")}
      style={{ backgroundColor: config.sidebarBg, color: config.textSecondary }}
    >
      {children}
    </div>
  );
}

export function Sidebar(p: SidebarProps) {
  const { config } = useTheme();
  const scrollRef = useRef<HTMLDivElement>(null);
  const rootExpanded = p.expandedDirs.has(ROOT_KEY);
  const total = p.dirTree.reduce((s, n) => s + n.count, 0);
  const rootQueued = p.libraryFolderTotals.get("") ?? 0;
  const groups = [...p.state.tagGroups].sort((a, b) => a.order - b.order);
  const playRoot = () => askAndPlay("根目录", rootQueued, "", p.onPlayDir);
  const toggleRoot = () => {
    p.onToggleExpandDir(ROOT_KEY);
    p.onSelectDir("");
  };

  const shortcut = (label: string, icon: ReactNode, onClick: (() => void) | undefined, title?: string) =>
    onClick === undefined ? null : (
      <button
        type="button"
        title={title}
        className="flex w-full items-center gap-2 rounded-lg px-3 py-1.5 text-left text-sm hover:bg-(--sb-hover)"
        onClick={onClick}
      >
        {icon}
        {label}
      </button>
    );
  const smallButton = "rounded px-1.5 py-0.5 text-xs font-normal hover:bg-(--sb-hover)";

  return (
    <aside
      className="relative flex h-full shrink-0 flex-col border-r"
      style={
        {
          width: p.sidebarWidth,
          backgroundColor: config.sidebarBg,
          borderColor: config.sidebarBorder,
          color: config.sidebarText,
          "--sb-hover": config.hoverBg,
        } as CSSProperties
      }
    >
      <div {...dragRegion} className="flex items-center gap-3 px-4 py-4 select-none">
        <div className="pointer-events-none flex items-center gap-3">
          <img
            src={logoUrl}
            alt={PRODUCT_NAME}
            data-testid="sidebar-logo"
            width={40}
            height={40}
            className="h-10 w-10 rounded-xl"
          />
          <div>
            <div className="font-bold" style={{ color: config.text }}>
              {PRODUCT_NAME}
            </div>
            <div className="text-xs" style={{ color: config.textMuted }}>
              本地音乐标签化管理
            </div>
          </div>
        </div>
      </div>
      <div
        title="拖动调整宽度"
        className="absolute top-0 right-0 z-20 h-full w-1 cursor-col-resize"
        onMouseDown={(e) => p.onResizeStart(e)}
      />

      <div className="px-2">
        <div className="px-3 pb-1 text-xs" style={{ color: config.textMuted }}>
          推荐
        </div>
        {shortcut("设置曲库", <Settings size={14} aria-hidden="true" />, p.onOpenLibrarySettings)}
        {shortcut("扫描文件夹", <ScanSearch size={14} aria-hidden="true" />, p.onScanFolder)}
        {shortcut("音乐去重", <Copy size={14} aria-hidden="true" />, p.onOpenDuplicateManager, "查找重复音乐")}
        {shortcut("批量重命名", <FilePen size={14} aria-hidden="true" />, p.onOpenBatchRename)}
        {shortcut("WiFi同步", <Wifi size={14} aria-hidden="true" />, p.onOpenSync)}
      </div>

      <div ref={scrollRef} className="scrollbar-thin relative mt-2 min-h-0 flex-1 overflow-y-auto px-2 pb-4">
        <section aria-label="目录">
          <StickyHeader scrollRef={scrollRef}>
            <span>目录</span>
            {p.libraryRoot ? (
              <button
                type="button"
                title="打开曲库目录"
                className={smallButton}
                onClick={() => openFolder(p.libraryRoot).catch((e: unknown) => console.error("打开目录失败:", e))}
              >
                <FolderOpen size={14} aria-hidden="true" />
              </button>
            ) : null}
          </StickyHeader>
          <FolderTreeRow
            name="根目录"
            indent={8}
            selected={p.selectedDir === ""}
            expanded={rootExpanded}
            hasChildren
            count={p.countsKnown ? `${p.summary.tagged}/${total}` : <PendingCount />}
            mutedColor={config.textMuted}
            selectedBg={config.sidebarActiveBg}
            selectedText={config.sidebarActiveText}
            text={config.sidebarText}
            focusable
            onSelect={toggleRoot}
            onToggleExpand={() => p.onToggleExpandDir(ROOT_KEY)}
            onDoubleClick={() => void playRoot()}
            action={
              total > 0 && p.onPlayDir ? (
                <DirectoryPlayButton name="根目录" count={rootQueued} onPlay={playRoot} />
              ) : null
            }
          />
          {rootExpanded
            ? p.dirTree.map((n) => (
                <DirectoryTreeNode
                  key={n.path}
                  node={n}
                  depth={1}
                  selectedDir={p.selectedDir}
                  expandedDirs={p.expandedDirs}
                  summary={p.summary}
                  libraryFolderTotals={p.libraryFolderTotals}
                  onToggleExpandDir={p.onToggleExpandDir}
                  onSelectDir={p.onSelectDir}
                  onPlayDir={p.onPlayDir}
                />
              ))
            : null}
        </section>

        <section aria-label="标签" className="mt-2">
          <StickyHeader scrollRef={scrollRef}>
            <span>标签</span>
            <span className="flex items-center gap-1">
              {p.selectedTagIds.size > 0 ? (
                <button type="button" className={smallButton} onClick={p.onClearTagFilter}>
                  清空筛选
                </button>
              ) : null}
              {p.onOpenManageTags ? (
                <button type="button" className={smallButton} onClick={p.onOpenManageTags}>
                  管理
                </button>
              ) : null}
              {p.onOpenAutoTagRules ? (
                <button type="button" className={smallButton} onClick={p.onOpenAutoTagRules}>
                  自动标签
                </button>
              ) : null}
            </span>
          </StickyHeader>
          <div className="space-y-3 px-3 pt-1">
            <div>
              <div className="mb-1 flex items-center gap-1.5 text-xs">
                <span className="inline-block h-2 w-2 rounded-full" style={{ backgroundColor: "#94a3b8" }} />
                其他
              </div>
              <TagChip type="button" color="#94a3b8" active={p.filterUntagged} onClick={p.onToggleFilterUntagged}>
                无标签{p.countsKnown ? `(${p.summary.untagged})` : <PendingCount />}
              </TagChip>
            </div>
            {groups.length === 0 ? (
              <div className="text-xs" style={{ color: config.textMuted }}>
                暂无标签组
              </div>
            ) : (
              groups.map((g) => (
                <div key={g.id}>
                  <div className="mb-1 flex items-center gap-1.5 text-xs">
                    <span
                      className="inline-block h-2 w-2 rounded-full"
                      style={{ backgroundColor: resolveTagColor(g.color) }}
                    />
                    {g.name}
                  </div>
                  <div className="flex flex-wrap gap-1">
                    {g.tags.map((t) => (
                      <TagChip
                        key={t.id}
                        type="button"
                        color={tagChipColor({ tag: t, group: g })}
                        active={p.selectedTagIds.has(t.id)}
                        onClick={() => p.onToggleFilterTag(t.id)}
                      >
                        {t.name}
                        {p.countsKnown ? `(${p.summary.tagCounts.get(t.id) ?? 0})` : <PendingCount />}
                      </TagChip>
                    ))}
                  </div>
                </div>
              ))
            )}
          </div>
        </section>
      </div>
    </aside>
  );
}
