// The scrolling frame shared by the windowed lists: it measures its own height, follows the
// scroll position and draws only the items of the range that `range` picks for the view, each
// absolutely placed, so lists of many thousands of entries stay quick to paint and to scroll.
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface WindowedViewProps {
  count: number;
  /** Height of all items together. */
  totalHeight: number;
  topOf: (index: number) => number;
  heightOf: (index: number) => number;
  keyOf: (index: number) => string | number;
  /** First and one-past-last index to draw for the view [scrollTop, scrollTop + height). */
  range: (scrollTop: number, height: number) => [number, number];
  renderItem: (index: number) => ReactNode;
  className?: string;
  "data-testid"?: string;
}

export function WindowedView(p: WindowedViewProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const [first, last] = p.range(scrollTop, height);
  const items: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    items.push(
      <div key={p.keyOf(i)} style={{ position: "absolute", top: p.topOf(i), left: 0, right: 0, height: p.heightOf(i) }}>
        {p.renderItem(i)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      className={["relative overflow-y-auto", p.className ?? ""].join(" ")}
      // A hint to scroll on the compositor, so that a scroll step repaints only what comes into view.
      style={{ willChange: "scroll-position" }}
      onScroll={(e) => {
        // Most scroll steps keep the same items in the range: those need no new render at all.
        const top = e.currentTarget.scrollTop;
        const [a, b] = p.range(top, height);
        if (a !== first || b !== last) setScrollTop(top);
      }}
      data-testid={p["data-testid"]}
    >
      <div style={{ height: p.totalHeight, position: "relative" }}>{items}</div>
    </div>
  );
}
