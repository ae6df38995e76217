// A scrolling list of items of known, differing heights that renders only the items in view (and
// a few around them), for group lists of many thousands of entries.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export interface GroupWindowProps {
  count: number;
  heightOf: (index: number) => number;
  renderItem: (index: number) => ReactNode;
  keyOf: (index: number) => string;
  className?: string;
  overscan?: number;
  "data-testid"?: string;
}

/** Index of the last item starting at or before `y` in `starts` (ascending, starts[0] = 0). */
function itemAt(starts: readonly number[], y: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function GroupWindow({
  count,
  heightOf,
  renderItem,
  keyOf,
  className,
  overscan = 4,
  ...rest
}: GroupWindowProps) {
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

  const starts = useMemo(() => {
    const out = new Array<number>(count + 1);
    out[0] = 0;
    for (let i = 0; i < count; i++) out[i + 1] = out[i] + heightOf(i);
    return out;
  }, [count, heightOf]);

  const first = Math.max(0, itemAt(starts, scrollTop) - overscan);
  const last = Math.min(count, itemAt(starts, scrollTop + height) + 1 + overscan);
  const items: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    items.push(
      <div key={keyOf(i)} style={{ position: "absolute", top: starts[i], left: 0, right: 0, height: heightOf(i) }}>
        {renderItem(i)}
      </div>,
    );
  }
  return (
    <div
      ref={box}
      className={["relative overflow-y-auto", className ?? ""].join(" ")}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      data-testid={rest["data-testid"]}
    >
      <div style={{ height: starts[count], position: "relative" }}>{items}</div>
    </div>
  );
}
