// A scrolling list of items of known, differing heights that renders only the items in view (and
// a few around them), for group lists of many thousands of entries.
import { useMemo, type ReactNode } from "react";
import { WindowedView } from "../foundation/WindowedView";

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

export function GroupWindow({ count, heightOf, renderItem, keyOf, overscan = 2, ...rest }: GroupWindowProps) {
  const starts = useMemo(() => {
    const out = new Array<number>(count + 1);
    out[0] = 0;
    for (let i = 0; i < count; i++) out[i + 1] = out[i] + heightOf(i);
    return out;
  }, [count, heightOf]);

  return (
    <WindowedView
      {...rest}
      count={count}
      totalHeight={starts[count]}
      topOf={(i) => starts[i]}
      heightOf={heightOf}
      keyOf={keyOf}
      range={(scrollTop, height) => [
        Math.max(0, itemAt(starts, scrollTop) - overscan),
        Math.min(count, itemAt(starts, scrollTop + height) + 1 + overscan),
      ]}
      renderItem={renderItem}
    />
  );
}
