// A list of fixed-height rows that renders only the rows in view (plus a few around them), so
// that lists of many thousands of entries stay quick to paint and to scroll.
import type { ReactNode } from "react";
import { WindowedView } from "./WindowedView";

export interface WindowedListProps {
  count: number;
  rowHeight: number;
  renderRow: (index: number) => ReactNode;
  className?: string;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  "data-testid"?: string;
}

const byIndex = (i: number) => i;

export function WindowedList({ count, rowHeight, renderRow, overscan = 8, ...rest }: WindowedListProps) {
  return (
    <WindowedView
      {...rest}
      count={count}
      totalHeight={count * rowHeight}
      topOf={(i) => i * rowHeight}
      heightOf={() => rowHeight}
      keyOf={byIndex}
      range={(scrollTop, height) => [
        Math.max(0, Math.floor(scrollTop / rowHeight) - overscan),
        Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + overscan),
      ]}
      renderItem={renderRow}
    />
  );
}
