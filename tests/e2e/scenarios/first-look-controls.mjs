// A tag chip, the sort key, the sort order and a page chosen the moment a library of 50,000
// tracks shows its first rows, one page load each. From then until the control's result the list
// keeps rows on screen and never says again that the library is loading; the result is the right
// one, and stays so once the library is ready (the sidebar counts it). The page notes what it
// shows on every change of the document and works the control itself in the task after the one
// that finds the first rows, while the sidebar's counts are still unknown, so the control always
// meets the library still being prepared.
import { generatedTrack, writeGeneratedLibrary, writeMoodTagState } from "./lib/generated.mjs";
import { SCAN_MS, waitInPage } from "./lib/wait.mjs";

export const library = [];
// Alone: each control races the preparation of the library.
export const serial = true;
export const timeoutMs = 600_000;

const TRACKS = 50_000;
const PAGE = 20;
const pad = (n, width) => String(n).padStart(width, "0");
// Titles, artists and paths whose orders are plain: zero-padded numbers, one shape each. Every
// third track carries the tag 开心 (by its id, the tracks having no acoustic id).
const title = (i) => `song ${pad((i * 7919) % TRACKS, 5)}`;
const artist = (i) => `artist ${pad((i * 31) % 97, 2)}`;
const relPath = (i) => `d${pad(i % 50, 2)}/${pad(i, 5)}.mp3`;
const happy = (i) => i % 3 === 0;

const byName = (a, b) => (title(a) < title(b) ? -1 : 1);
const byArtist = (a, b) => (artist(a) < artist(b) ? -1 : artist(a) > artist(b) ? 1 : relPath(a) < relPath(b) ? -1 : 1);
const all = Array.from({ length: TRACKS }, (_, i) => i);
const ids = (positions) => positions.map((i) => `gen${i}`);
const nameOrder = [...all].sort(byName);
const tagged = nameOrder.filter(happy);

// Each control: how the page works it, and the rows and pager its result shows.
const CONTROLS = [
  {
    name: "tag chip",
    how: { chip: "开心" },
    rows: ids(tagged.slice(0, PAGE)),
    pager: `共 ${tagged.length} 条，第 1-${PAGE} 条`,
  },
  {
    name: "sort key",
    how: { sortLabel: "歌手" },
    rows: ids([...all].sort(byArtist).slice(0, PAGE)),
    pager: `共 ${TRACKS} 条，第 1-${PAGE} 条`,
  },
  {
    name: "sort order",
    how: { button: "升序" },
    rows: ids([...nameOrder].reverse().slice(0, PAGE)),
    pager: `共 ${TRACKS} 条，第 1-${PAGE} 条`,
  },
  {
    name: "page",
    how: { page: "2" },
    rows: ids(nameOrder.slice(PAGE, 2 * PAGE)),
    pager: `共 ${TRACKS} 条，第 ${PAGE + 1}-${2 * PAGE} 条`,
  },
];

/**
 * Runs in the page before its scripts. The control to work comes with the address's fragment (the
 * index into `controls`); the page notes on every change what the list shows, from its first rows
 * until the control's result.
 */
function recorder(controls) {
  const control = controls[Number(location.hash.slice(1))];
  if (!control) return;
  const seen = (window.__firstLook = {
    firstRows: false,
    acted: false,
    countsUnknownAtAction: false,
    rowsGone: 0,
    busyAgain: 0,
    shownBeforeResult: [],
    result: false,
  });
  const rowIds = () => Array.from(document.querySelectorAll("[data-track-id]"), (r) => r.getAttribute("data-track-id"));
  const pagerText = () => document.querySelector('nav[aria-label="分页"]')?.textContent ?? "";
  const buttonIn = (scope, test) => [...(scope?.querySelectorAll("button") ?? [])].find(test);
  const work = () => {
    seen.countsUnknownAtAction = document.querySelector('aside [aria-busy="true"]') !== null;
    const how = control.how;
    if (how.chip) {
      const chips = document.querySelector('aside section[aria-label="标签"]');
      buttonIn(chips, (b) => b.textContent.startsWith(how.chip)).click();
    } else if (how.button) {
      buttonIn(document, (b) => b.title === how.button).click();
    } else if (how.page) {
      buttonIn(document.querySelector('nav[aria-label="分页"]'), (b) => b.textContent.trim() === how.page).click();
    } else {
      // The select opens in this task; its option is chosen in the next.
      document.querySelector('button[aria-label="排序"][aria-haspopup="listbox"]').click();
      setTimeout(() => {
        [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === how.sortLabel).click();
      }, 0);
    }
    seen.acted = true;
  };
  const look = () => {
    if (seen.result) return;
    const rows = rowIds();
    if (!seen.firstRows) {
      if (rows.length === 0) return;
      seen.firstRows = true;
      setTimeout(work, 0);
      return;
    }
    if (rows.length === 0) seen.rowsGone++;
    if (document.querySelector('[data-testid="list-preparing"]')) seen.busyAgain++;
    if (rows.join() === control.rows.join() && pagerText().includes(control.pager)) {
      seen.result = true;
      return;
    }
    const shown = rows[0] ?? "(none)";
    if (seen.shownBeforeResult.length < 10 && !seen.shownBeforeResult.includes(shown))
      seen.shownBeforeResult.push(shown);
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
}

export default async function (t) {
  const { page } = t;
  writeGeneratedLibrary(
    t,
    all.map((i) => generatedTrack(t, i, relPath(i), { title: title(i), artist: artist(i) })),
  );
  const audioAssignments = Object.fromEntries(all.filter(happy).map((i) => [`gen${i}`, ["mood:happy"]]));
  writeMoodTagState(t, [{ id: "mood:happy", name: "开心" }], audioAssignments);
  await page.addInitScript(recorder, CONTROLS);
  const firstRows = ids(nameOrder.slice(0, PAGE));

  for (const [n, control] of CONTROLS.entries()) {
    // A fresh load for each control, so that each meets the first look.
    await page.goto("about:blank");
    await page.goto(`${t.host.url}#${n}`, { waitUntil: "load" });
    await waitInPage(page, `the first rows, and the ${control.name} worked`, () => window.__firstLook?.acted, null, {
      timeout: SCAN_MS,
    });
    await waitInPage(
      page,
      `the result of the ${control.name}: ${control.pager}`,
      () => window.__firstLook.result,
      null,
      {
        timeout: SCAN_MS,
        detail: () => page.evaluate(() => JSON.stringify(window.__firstLook)),
      },
    );
    const seen = await page.evaluate(() => window.__firstLook);
    t.log(`${control.name}, between the first rows and the result: ${JSON.stringify(seen)}`);
    const { countsUnknownAtAction, rowsGone, busyAgain } = seen;
    t.assert.deepEqual(
      { countsUnknownAtAction, rowsGone, busyAgain },
      { countsUnknownAtAction: true, rowsGone: 0, busyAgain: 0 },
      `what the list showed between the first rows and the ${control.name}'s result`,
    );
    // Until its result the list showed the first rows (or, for a new order, that order's first page).
    for (const first of seen.shownBeforeResult) t.assert.ok([firstRows[0], control.rows[0]].includes(first), first);

    // Once the library is ready (the sidebar counts it), the result is still the one shown.
    await waitInPage(page, "the sidebar's counts", () => document.querySelector('aside [aria-busy="true"]') === null);
    t.assert.deepEqual(
      await page.$$eval("[data-track-id]", (rows) => rows.map((r) => r.getAttribute("data-track-id"))),
      control.rows,
      `the ${control.name}'s rows once the library is ready`,
    );
    await page.getByRole("navigation", { name: "分页" }).getByText(control.pager).waitFor();
  }
}
