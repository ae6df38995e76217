// The folder choice of the move dialogs: a tree of the library's folders that hold tracks.
import { useMemo, useState } from "react";
import type { TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { allDirPaths, moveTargetTree, type DirNode } from "../library/dirTree";
import { FolderTreeRow } from "../library/FolderTreeRow";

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
      <FolderTreeRow
        name={node.name}
        indent={8 + 20 * depth}
        selected={selectedPath === node.path}
        expanded={expanded}
        hasChildren={hasChildren}
        count={node.count}
        mutedColor={config.textMuted}
        selectedBg={config.sidebarActiveBg}
        hoverBg={config.hoverBg}
        onSelect={() => onSelect(node.path)}
        onToggleExpand={() => onToggleExpand(node.path)}
      />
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
export function useFolderChoice(open: boolean, allTracks: readonly TrackV2[]) {
  const tree = useMemo(() => (open ? moveTargetTree(allTracks) : []), [open, allTracks]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  // Only on opening: later list changes keep the user's choice.
  useOpening(open, () => {
    setChosen(null);
    setExpanded(new Set(allDirPaths(tree)));
  });
  const toggle = (path: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (!next.delete(path)) next.add(path);
      return next;
    });
  return { tree, chosen, setChosen, expanded, toggle };
}

export function FolderChoice({ choice }: { choice: ReturnType<typeof useFolderChoice> }) {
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
