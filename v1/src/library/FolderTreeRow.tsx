// One row of a folder tree, shared by the sidebar's directory tree and the move dialogs' folder
// choice: indent, expander (only with children; it only toggles), folder icon, name and count.
import type { CSSProperties, KeyboardEvent, ReactNode } from "react";
import { ChevronRight, Folder } from "lucide-react";

export interface FolderTreeRowProps {
  name: string;
  /** Full path shown as the name's tooltip. */
  title?: string;
  /** Left padding in pixels. */
  indent: number;
  selected: boolean;
  expanded: boolean;
  hasChildren: boolean;
  /** The count text at the right, in `mutedColor`. */
  count: ReactNode;
  mutedColor: string;
  selectedBg: string;
  /** Text colours; inherited when absent. */
  selectedText?: string;
  text?: string;
  /** Background under the pointer; none when absent. */
  hoverBg?: string;
  /** Keyboard focus with Enter and Space choosing the row. */
  focusable?: boolean;
  onSelect: () => void;
  onToggleExpand: () => void;
  onDoubleClick?: () => void;
  /** Drawn between the name and the count (the sidebar's play button). */
  action?: ReactNode;
}

export function FolderTreeRow(p: FolderTreeRowProps) {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      p.onSelect();
    }
  };
  return (
    <div
      role="treeitem"
      tabIndex={p.focusable ? 0 : undefined}
      aria-selected={p.selected}
      aria-expanded={p.hasChildren ? p.expanded : undefined}
      className={`group flex cursor-pointer items-center gap-1.5 rounded-lg py-1 pr-2 text-sm ${
        p.hoverBg ? "hover:bg-(--row-hover)" : ""
      }`}
      style={
        {
          paddingLeft: p.indent,
          "--row-hover": p.hoverBg,
          backgroundColor: p.selected ? p.selectedBg : undefined,
          color: p.selected ? p.selectedText : p.text,
        } as CSSProperties
      }
      onClick={p.onSelect}
      onKeyDown={p.focusable ? onKeyDown : undefined}
      onDoubleClick={p.onDoubleClick}
    >
      {p.hasChildren ? (
        <button
          type="button"
          aria-label={p.expanded ? "收起" : "展开"}
          title={p.expanded ? "收起" : "展开"}
          className="inline-flex h-4 w-4 items-center justify-center"
          onClick={(e) => {
            e.stopPropagation();
            p.onToggleExpand();
          }}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          <ChevronRight
            size={12}
            className={p.expanded ? "rotate-90 transition-transform" : "transition-transform"}
            aria-hidden="true"
          />
        </button>
      ) : (
        <span className="inline-block w-4" />
      )}
      <Folder size={14} aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate" title={p.title}>
        {p.name}
      </span>
      {p.action}
      <span className="text-xs" style={{ color: p.mutedColor }}>
        {p.count}
      </span>
    </div>
  );
}
