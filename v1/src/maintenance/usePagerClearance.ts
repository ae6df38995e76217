// Where the floating scan card's bottom edge goes so that it sits above the track list's pager,
// whose height changes with the window width (its rows wrap) and with the number of pages.
import { useLayoutEffect, useState } from "react";

/** The list's pager, found by its accessible name. */
const PAGER = 'nav[aria-label="分页"]';
/** The gap between the card and the pager, in pixels. */
const GAP = 8;
/** The card's distance from the window's bottom edge without a pager (8 rem). */
export const DEFAULT_CARD_BOTTOM = 128;

/**
 * The distance in pixels from the window's bottom edge to the pager's top edge plus a gap, kept
 * up to date while `active` (window resizes, the pager's own size changes); the default without
 * a pager. Runs on the page thread.
 */
export function usePagerClearance(active: boolean): number {
  const [bottom, setBottom] = useState(DEFAULT_CARD_BOTTOM);
  useLayoutEffect(() => {
    if (!active) return;
    let observed: Element | null = null;
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => measure());
    function measure() {
      const pager = document.querySelector(PAGER);
      if (pager !== observed) {
        if (observed) resize?.unobserve(observed);
        if (pager) resize?.observe(pager);
        observed = pager;
      }
      const top = pager?.getBoundingClientRect().top;
      setBottom(top === undefined ? DEFAULT_CARD_BOTTOM : Math.max(GAP, window.innerHeight - top + GAP));
    }
    measure();
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("resize", measure);
      resize?.disconnect();
    };
  }, [active]);
  return bottom;
}
