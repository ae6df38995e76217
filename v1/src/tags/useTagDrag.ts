// Dragging groups and tags in the tag manager with pointer events: a press on a group header or a
// tag grip starts it, the window follows the pointer, the release drops. Hit testing reads the
// data attributes the manager puts on its elements:
//   [data-group-card="<group id>"]  a group card
//   [data-tags-area="<group id>"]   the tags area of a group card
//   [data-tag-id="<tag id>"]        one tag (inside its tags area)
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { LibraryStateV2 } from "../foundation/records";
import type { TagDropTarget } from "./tagVocabulary";

export type DragKind = "group" | "tag";

export interface DragSource {
  kind: DragKind;
  id: string;
  /** The dragged tag's group. */
  groupId?: string;
}

/** What lies under the pointer while dragging. */
export interface DropHover {
  /** A tag to insert before or after. */
  tagId?: string;
  position?: "before" | "after";
  /** The group the drop goes into (for a group drag: the group card under the pointer). */
  groupId?: string;
  /** A tag drag over a group card outside its tags area: the end of that group. */
  groupEnd?: boolean;
}

export interface DragView {
  source: DragSource;
  hover: DropHover | null;
  x: number;
  y: number;
}

/** Pixels the pointer must travel before a press becomes a drag, so clicks stay clicks. */
const DRAG_THRESHOLD = 4;

function attr(el: Element | null, name: string): { el: Element; value: string } | null {
  const hit = el?.closest(`[${name}]`);
  return hit ? { el: hit, value: hit.getAttribute(name) ?? "" } : null;
}

function centreX(el: Element): number {
  const r = el.getBoundingClientRect();
  return r.left + r.width / 2;
}

function centreDistance(el: Element, x: number, y: number): number {
  const r = el.getBoundingClientRect();
  return Math.hypot(r.left + r.width / 2 - x, r.top + r.height / 2 - y);
}

/** The drop target at a point of the page for the given drag. */
export function hitTest(source: DragSource, x: number, y: number, under: Element | null): DropHover | null {
  if (source.kind === "group") {
    const card = attr(under, "data-group-card");
    return card && card.value !== source.id ? { groupId: card.value } : null;
  }
  const tag = attr(under, "data-tag-id");
  if (tag && tag.value !== source.id) {
    const area = attr(tag.el, "data-tags-area");
    return { tagId: tag.value, position: x < centreX(tag.el) ? "before" : "after", groupId: area?.value };
  }
  const area = attr(under, "data-tags-area");
  if (area) {
    let nearest: Element | null = null;
    let best = Infinity;
    for (const el of area.el.querySelectorAll("[data-tag-id]")) {
      if (el.getAttribute("data-tag-id") === source.id) continue;
      const d = centreDistance(el, x, y);
      if (d < best) {
        best = d;
        nearest = el;
      }
    }
    if (!nearest) return null; // an empty tags area takes nothing: the header is the place
    return {
      tagId: nearest.getAttribute("data-tag-id") ?? "",
      position: x < centreX(nearest) ? "before" : "after",
      groupId: area.value,
    };
  }
  const card = attr(under, "data-group-card");
  if (card && card.value !== source.groupId) return { groupId: card.value, groupEnd: true };
  return null;
}

/** Where a tag drop lands, as an index on the target group's current list; null for no move. */
export function tagDropTarget(doc: LibraryStateV2, hover: DropHover): TagDropTarget | null {
  if (!hover.groupId) return null;
  const group = doc.tagGroups.find((g) => g.id === hover.groupId);
  if (!group) return null;
  if (hover.groupEnd) return { groupId: group.id, index: group.tags.length };
  const index = group.tags.findIndex((t) => t.id === hover.tagId);
  if (index < 0) return null;
  return { groupId: group.id, index: index + (hover.position === "after" ? 1 : 0) };
}

export interface TagDragHandlers {
  onDropGroup: (draggedId: string, targetGroupId: string) => void;
  onDropTag: (tagId: string, hover: DropHover) => void;
}

/**
 * The drag in progress (null when none) and `begin`, to be called from a pointer press. The
 * pointer is followed over the whole window; every release ends the drag.
 */
export function useTagDrag({ onDropGroup, onDropTag }: TagDragHandlers) {
  const [view, setView] = useState<DragView | null>(null);
  const pending = useRef<{ source: DragSource; x0: number; y0: number; started: boolean } | null>(null);
  const hoverRef = useRef<DropHover | null>(null);
  const handlers = useRef({ onDropGroup, onDropTag });
  handlers.current = { onDropGroup, onDropTag };
  const [listening, setListening] = useState(false);

  useEffect(() => {
    if (!listening) return;
    const move = (e: PointerEvent) => {
      const p = pending.current;
      if (!p) return;
      if (!p.started && Math.hypot(e.clientX - p.x0, e.clientY - p.y0) < DRAG_THRESHOLD) return;
      p.started = true;
      e.preventDefault();
      const hover = hitTest(p.source, e.clientX, e.clientY, document.elementFromPoint(e.clientX, e.clientY));
      hoverRef.current = hover;
      setView({ source: p.source, hover, x: e.clientX, y: e.clientY });
    };
    const up = () => {
      const p = pending.current;
      const hover = hoverRef.current;
      pending.current = null;
      hoverRef.current = null;
      setView(null);
      setListening(false);
      if (!p?.started || !hover) return;
      if (p.source.kind === "group" && hover.groupId) handlers.current.onDropGroup(p.source.id, hover.groupId);
      else if (p.source.kind === "tag") handlers.current.onDropTag(p.source.id, hover);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
    };
  }, [listening]);

  const begin = useCallback((source: DragSource, e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    pending.current = { source, x0: e.clientX, y0: e.clientY, started: false };
    hoverRef.current = null;
    setListening(true);
  }, []);

  return { view, begin };
}
