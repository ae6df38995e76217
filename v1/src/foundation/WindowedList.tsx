// A list of fixed-height rows that renders only the rows in view (plus a few around them), so
// that lists of many thousands of entries stay quick to paint and to scroll.
import { useEffect, useRef, useState, type ReactNode } from "react";

export interface WindowedListProps {
  count: number;
  rowHeight: number;
  renderRow: (index: number) => ReactNode;
  className?: string;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  "data-testid"?: string;
}

export function WindowedList({ count, rowHeight, renderRow, className, overscan = 8, ...rest }: WindowedListProps) {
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

  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    rows.push(
      <div key={i} style={{ position: "absolute", top: i * rowHeight, left: 0, right: 0, height: rowHeight }}>
        {renderRow(i)}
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
      <div style={{ height: count * rowHeight, position: "relative" }}>{rows}</div>
    </div>
  );
}
