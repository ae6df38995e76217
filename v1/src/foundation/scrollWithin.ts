// Scrolling an element to the middle of one scrolling box by that box's own scroll position.
// `Element.scrollIntoView` would also scroll every scrollable ancestor (headers and toolbars
// inside an overflow-hidden frame move out of the window); this moves the given box only.

/** Scrolls `box` so that `el`, a descendant of it, sits in its vertical middle (never above 0). */
export function centreWithin(box: HTMLElement, el: HTMLElement, behavior: ScrollBehavior): void {
  const offset = el.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  const top = Math.max(0, offset - (box.clientHeight - el.offsetHeight) / 2);
  box.scrollTo?.({ top, behavior });
}

/** The nearest ancestor of `el` that scrolls vertically (overflow-y auto or scroll), or null. */
export function verticalScroller(el: HTMLElement): HTMLElement | null {
  for (let e = el.parentElement; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if (overflow === "auto" || overflow === "scroll") return e;
  }
  return null;
}

/** Scrolls `box` by the least amount that shows all of `el`, a descendant of it. */
export function revealWithin(box: HTMLElement, el: HTMLElement): void {
  const top = el.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  const bottom = top + el.offsetHeight;
  if (top < box.scrollTop) box.scrollTop = top;
  else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
}
