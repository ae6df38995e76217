// Checks of what the user sees that several scenarios share: whether a control can be hit where
// it is drawn, whether boxes stay inside the window and apart, and texts below 4.5:1 contrast.

/**
 * The element the user hits at the centre of a locator's box is the element or inside it. With
 * `drawn`, an element that lets the pointer through counts as hit, so that this tells whether it
 * is drawn on top there.
 */
export function hitAtCentre(locator, { drawn = false } = {}) {
  return locator.evaluate((el, drawn) => {
    const saved = el.style.pointerEvents;
    if (drawn) el.style.pointerEvents = "auto";
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    el.style.pointerEvents = saved;
    return hit !== null && (hit === el || el.contains(hit));
  }, drawn);
}

/** The locator's box, asserted to lie wholly inside the page's viewport. */
export async function assertInsideWindow(assert, page, locator, what) {
  const box = await locator.boundingBox();
  const { width, height } = page.viewportSize();
  assert.ok(
    box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5,
    `${what} is outside the ${width}x${height} window: ${JSON.stringify(box)}`,
  );
  return box;
}

/** Whether two boxes share an area (touching edges do not count). */
export function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/**
 * Runs in the page: texts under `root` whose contrast is below 4.5:1 against what they are
 * drawn on (for options: in their open list), as [text, ratio, colour, background]. With
 * `icons`, SVG icons (drawn in their element's colour) are held to the same measure and listed
 * as "[icon]".
 */
export function lowContrast(root, { icons = false } = {}) {
  // Any CSS colour (Tailwind's are oklch) to [r, g, b, a] through a one-pixel canvas.
  const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
  const parse = (c) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0, 0, 0, 0)";
    ctx.fillStyle = c;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const luminance = ([r, g, b]) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const backgroundOf = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const bg = parse(getComputedStyle(e).backgroundColor);
      if (bg[3] > 0) {
        layers.push(bg);
        if (bg[3] === 1) break;
      }
    }
    let colour = [255, 255, 255, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const faded = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (Number(getComputedStyle(e).opacity) < 1 || e.matches(":disabled")) return true;
    }
    return false;
  };
  const bad = [];
  for (const el of [root, ...root.querySelectorAll("*")]) {
    const own = Array.from(el.childNodes)
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent.trim())
      .join("");
    const icon = icons && el instanceof SVGSVGElement;
    // An option has no box of its own while its list is closed; it is measured all the same.
    const shown = el.getClientRects().length > 0 || el instanceof HTMLOptionElement;
    if ((!own && !icon) || !shown || faded(el)) continue;
    const bg = backgroundOf(el);
    const fg = over(parse(getComputedStyle(el).color), bg);
    const [l1, l2] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    if (ratio < 4.5)
      bad.push([icon ? "[icon]" : own.slice(0, 30), Math.round(ratio * 100) / 100, fg.join(","), bg.join(",")]);
  }
  return bad;
}

/** The contrast ratio of two colours given as "rgb(r, g, b)" or "#rrggbb" (opaque). */
export function contrastRatio(a, b) {
  const channels = (c) =>
    c.startsWith("#") ? [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)) : c.match(/\d+/g).slice(0, 3).map(Number);
  const luminance = (c) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    const [r, g, b] = channels(c);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (l1 + 0.05) / (l2 + 0.05);
}
