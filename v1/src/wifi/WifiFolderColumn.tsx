// The left column "目录": "全部" with its count, then the folder tree with counts and expanders.
import type { ReactNode } from "react";
import type { DirNode } from "../library/dirTree";
import { NO_DIR } from "../library/dirTree";
import { FolderTreeRow } from "../library/FolderTreeRow";
import { useTheme } from "../foundation/ThemeProvider";

export interface WifiFolderColumnProps {
  tree: readonly DirNode[];
  allCount: number;
  /** The chosen folder, or null for all. */
  folder: string | null;
  expanded: ReadonlySet<string>;
  onChoose: (folder: string | null) => void;
  onToggle: (path: string) => void;
}

export function WifiFolderColumn({ tree, allCount, folder, expanded, onChoose, onToggle }: WifiFolderColumnProps) {
  const { config } = useTheme();
  const rows = (nodes: readonly DirNode[], depth: number): ReactNode =>
    nodes.map((n) => (
      <div key={n.path}>
        <FolderTreeRow
          name={n.name}
          title={n.path === NO_DIR ? n.name : n.path}
          indent={8 + depth * 14}
          selected={folder !== null && folder === n.path}
          expanded={expanded.has(n.path)}
          hasChildren={n.children.length > 0}
          count={n.count}
          mutedColor={config.textMuted}
          selectedBg={config.sidebarActiveBg}
          hoverBg={config.hoverBg}
          onSelect={() => onChoose(n.path === NO_DIR ? null : n.path)}
          onToggleExpand={() => onToggle(n.path)}
        />
        {expanded.has(n.path) && n.children.length > 0 && rows(n.children, depth + 1)}
      </div>
    ));
  return (
    <aside className="flex w-56 shrink-0 flex-col border-r" style={{ borderColor: config.border }}>
      <div className="px-3 pt-3 pb-1 text-xs font-semibold" style={{ color: config.textSecondary }}>
        目录
      </div>
      <div role="tree" aria-label="目录" className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        <FolderTreeRow
          name="全部"
          indent={8}
          selected={folder === null}
          expanded={false}
          hasChildren={false}
          count={allCount}
          mutedColor={config.textMuted}
          selectedBg={config.sidebarActiveBg}
          hoverBg={config.hoverBg}
          onSelect={() => onChoose(null)}
          onToggleExpand={() => undefined}
        />
        {rows(tree, 0)}
      </div>
    </aside>
  );
}
