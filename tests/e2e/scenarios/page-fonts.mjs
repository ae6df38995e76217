// Digits, spaces and Latin words are drawn from a text font, not from the colour-emoji font that
// also carries them: in the page's body font a line of them, and the numbers the library view
// shows, are within 10% of their width in the stack's first family alone, which is installed.
import { setUpLibrary } from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.ogg"];

const LINE = "After the Rain 01.m4a 2021 159.2 KB 0:05 # 1 2 3";

/** [first family of the body's stack, whether it is installed, [text, ratio] per measured text]. */
function measure(line) {
  const first = getComputedStyle(document.body).fontFamily.split(",")[0].trim();
  const probe = document.createElement("span");
  probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre";
  document.body.append(probe);
  const width = (text, font, family) => {
    probe.style.font = font;
    if (family) probe.style.fontFamily = family;
    probe.textContent = text;
    return probe.getBoundingClientRect().width;
  };
  // A family that is not installed falls back to the generic one in both stacks.
  const sample = "Wide 0123456789 text";
  const installed = ["monospace", "serif"].every(
    (g) => width(sample, "16px " + g) !== width(sample, "16px " + g, `${first}, ${g}`),
  );
  const texts = [[line, getComputedStyle(document.body).font]];
  for (const el of document.querySelectorAll("[data-testid='track-rows'] *, nav[aria-label='分页'] *")) {
    const own = Array.from(el.childNodes)
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent)
      .join("");
    if (/\d/.test(own)) texts.push([own, getComputedStyle(el).font]);
  }
  const ratios = texts.map(([text, font]) => [text, width(text, font) / width(text, font, first)]);
  probe.remove();
  return [first, installed, ratios];
}

export default async function (t) {
  const { assert, page } = t;
  await setUpLibrary(t);
  const [first, installed, ratios] = await page.evaluate(measure, LINE);
  assert.ok(!/emoji/i.test(first), `the stack starts with an emoji family: ${first}`);
  assert.ok(installed, `the stack's first family is not installed: ${first}`);
  assert.ok(ratios.length >= 3, JSON.stringify(ratios));
  const off = ratios.filter(([, r]) => Math.abs(r - 1) > 0.1);
  assert.deepEqual(off, [], `texts drawn wider or narrower than in ${first} alone`);
}
