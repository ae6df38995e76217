// A search typed the moment a library of 50,000 tracks shows its first rows. From then until the
// search's result replaces them the rows stay on screen and the list never says again that the
// library is loading; a key typed meanwhile is kept, and the result counts the whole text. From the
// page's start until that result the sidebar never shows a count it does not know yet as zero
// (the root row "0/0", a tag chip "(0)"); with the result it shows the result's counts. The page
// notes all of this itself, on every change of the document, and types the first key in the same
// task that finds the first rows.
import { generatedTrack, writeGeneratedLibrary, writeMoodTagState } from "./lib/generated.mjs";
import { SCAN_MS, waitInPage } from "./lib/wait.mjs";

export const library = [];
// Alone: the search races the preparation of the library.
export const serial = true;
export const timeoutMs = 180_000;

const TRACKS = 50_000;
// Track i: "爱的歌{i}" when i mod 10 is 4, "爱{i}" when it is 7, else "歌曲{i}"; tagged 开心 when
// i mod 4 is 0 and 平静 when i mod 3 is 0.
const title = (i) => (i % 10 === 4 ? `爱的歌${i}` : i % 10 === 7 ? `爱${i}` : `歌曲${i}`);
const tagsOf = (i) => [...(i % 4 === 0 ? ["mood:happy"] : []), ...(i % 3 === 0 ? ["mood:calm"] : [])];
const FIRST_KEY = "爱";
const SECOND_KEY = "的";

/** Counts of the tracks matching `keep`: tagged, per tag and untagged, as the sidebar shows them. */
function countsOf(keep) {
  let all = 0;
  let tagged = 0;
  let happy = 0;
  let calm = 0;
  for (let i = 0; i < TRACKS; i++) {
    if (!keep(i)) continue;
    all++;
    const tags = tagsOf(i);
    if (tags.length > 0) tagged++;
    if (tags.includes("mood:happy")) happy++;
    if (tags.includes("mood:calm")) calm++;
  }
  return { all, root: `${tagged}/${all}`, chips: [`无标签(${all - tagged})`, `开心(${happy})`, `平静(${calm})`] };
}

function writeTagState(t) {
  const audioAssignments = {};
  for (let i = 0; i < TRACKS; i++) if (tagsOf(i).length > 0) audioAssignments[`gen${i}`] = tagsOf(i);
  const tags = [
    { id: "mood:happy", name: "开心" },
    { id: "mood:calm", name: "平静" },
  ];
  writeMoodTagState(t, tags, audioAssignments);
}

/** Runs in the page before its scripts: notes what the list and the sidebar show on every change. */
function recorder([firstKey, resultText, resultCount]) {
  const seen = (window.__firstLook = {
    firstRows: false,
    typed: false,
    rowsGone: 0,
    busyAgain: 0,
    zeroCounts: [],
    result: false,
    frames: 0,
  });
  const total = () => {
    const m = /共 (\d+) 条/.exec(document.querySelector('nav[aria-label="分页"]')?.textContent ?? "");
    return m ? Number(m[1]) : null;
  };
  const zero = (text) => {
    if (seen.zeroCounts.length < 10 && !seen.zeroCounts.includes(text)) seen.zeroCounts.push(text);
  };
  const look = () => {
    if (seen.result) return;
    const sidebar = document.querySelector("aside");
    // The count of every folder row is its last part; a tag chip ends with its count.
    for (const row of sidebar?.querySelectorAll('[role="treeitem"]') ?? []) {
      if (row.lastElementChild?.textContent === "0/0") zero(row.textContent);
    }
    for (const chip of sidebar?.querySelectorAll('section[aria-label="标签"] button') ?? []) {
      if (chip.textContent.endsWith("(0)")) zero(chip.textContent);
    }
    const rows = document.querySelectorAll("[data-track-id]").length;
    const input = document.querySelector('input[placeholder="搜索..."]');
    if (!seen.firstRows) {
      if (rows === 0 || !input) return;
      seen.firstRows = true;
      // The key arrives as input the way a keyboard's text does.
      input.focus();
      document.execCommand("insertText", false, firstKey);
      seen.typed = true;
      const frame = () => {
        if (seen.result) return;
        seen.frames++;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      return;
    }
    if (rows === 0) seen.rowsGone++;
    if (document.querySelector('[data-testid="list-preparing"]')) seen.busyAgain++;
    if (input?.value === resultText && total() === resultCount) seen.result = true;
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
}

export default async function (t) {
  const { page } = t;
  writeGeneratedLibrary(
    t,
    Array.from({ length: TRACKS }, (_, i) => generatedTrack(t, i, `d${i % 50}/${i}.mp3`, { title: title(i) })),
  );
  writeTagState(t);
  const text = FIRST_KEY + SECOND_KEY;
  const wanted = countsOf((i) => title(i).includes(text));
  await page.addInitScript(recorder, [FIRST_KEY, text, wanted.all]);
  await t.open();

  await waitInPage(page, "the first rows, and the first key typed", () => window.__firstLook.typed, null, {
    timeout: SCAN_MS,
  });
  // The second key comes from the keyboard while the first look may still be preparing.
  await page.keyboard.type(SECOND_KEY);
  await waitInPage(
    page,
    `the result of ${JSON.stringify(text)}: ${wanted.all} tracks`,
    () => window.__firstLook.result,
  );
  const seen = await page.evaluate(() => window.__firstLook);
  t.log(`between the first rows and the result: ${JSON.stringify(seen)}`);
  // Times the rows were gone and the list said it was loading, and the counts of 0 the sidebar showed.
  const { rowsGone, busyAgain, zeroCounts } = seen;
  t.assert.deepEqual(
    { rowsGone, busyAgain, zeroCounts },
    { rowsGone: 0, busyAgain: 0, zeroCounts: [] },
    "what the page showed between its start, its first rows and the search's result",
  );
  t.assert.equal(await page.getByPlaceholder("搜索...").inputValue(), text);

  // The sidebar counts the result.
  const sidebar = page.locator("aside");
  await sidebar.getByRole("treeitem").filter({ hasText: "根目录" }).getByText(wanted.root, { exact: true }).waitFor();
  for (const chip of wanted.chips) await sidebar.getByRole("button", { name: chip, exact: true }).waitFor();
}
