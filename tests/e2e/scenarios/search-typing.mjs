// Typing into the search field at an ordinary pace (150 ms between keys, the length of the search
// delay) over a library of 50,000 tracks: every key stays in the field, and the list counts the
// tracks matching the whole text. The keys come from the keyboard, one at a time. Until the first
// rows show, the list says that the library is loading, and never that nothing matched.
import { waitForListTotal } from "./lib/library.mjs";
import { generatedTrack, writeGeneratedLibrary } from "./lib/generated.mjs";
import { SCAN_MS, STEP_MS } from "./lib/wait.mjs";

export const library = [];
// Alone: the keys come at a set pace against the search delay.
export const serial = true;
export const timeoutMs = 180_000;

const TRACKS = 50_000;
const two = (n) => String(n).padStart(2, "0");

/** Waits until the field holds `text` and the pager counts `n` tracks; fails with what it shows. */
async function waitForSearch(t, field, text, n) {
  try {
    await t.page.waitForFunction(
      ([text, n]) => {
        const input = document.querySelector('input[placeholder="搜索..."]');
        const count = /共 (\d+) 条/.exec(document.querySelector('nav[aria-label="分页"]')?.textContent ?? "");
        return input?.value === text && Number(count?.[1]) === n;
      },
      [text, n],
      { timeout: STEP_MS },
    );
  } catch (e) {
    const shown = await t.page.evaluate(() => document.querySelector('nav[aria-label="分页"]')?.textContent);
    throw new Error(
      `after typing ${JSON.stringify(text)}: field ${JSON.stringify(await field.inputValue())}, ${shown}`,
    );
  }
}

export default async function (t) {
  const { page } = t;
  // Track i: artist "artist{i mod 100}", album "专辑{(i div 100) mod 100}", title "歌曲{i}".
  const tracks = Array.from({ length: TRACKS }, (_, i) =>
    generatedTrack(t, i, `d${i % 50}/${i}.mp3`, {
      title: `歌曲${i}`,
      artist: `artist${two(i % 100)}`,
      album: `专辑${two(Math.floor(i / 100) % 100)}`,
    }),
  );
  writeGeneratedLibrary(t, tracks);
  // What the list showed before its first row: noted by the page itself from its first element on.
  await page.addInitScript(() => {
    const seen = (window.__beforeRows = { busy: false, busyVisible: false, noResult: false, rows: false });
    const look = () => {
      if (seen.rows) return;
      const busy = document.querySelector('[data-testid="list-preparing"][aria-busy="true"]');
      if (busy) {
        seen.busy = true;
        const box = busy.getBoundingClientRect();
        if (box.width > 0 && box.height > 0 && busy.textContent.includes("正在加载音乐库...")) seen.busyVisible = true;
      }
      if (document.body?.textContent.includes("暂无匹配结果")) seen.noResult = true;
      if (document.querySelector("[data-track-id]")) seen.rows = true;
    };
    new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await t.open();
  await page.getByText(`共 ${TRACKS} 条`).waitFor({ timeout: SCAN_MS });
  await page.locator("[data-track-id]").first().waitFor();
  const beforeRows = await page.evaluate(() => window.__beforeRows);
  t.assert.deepEqual(beforeRows, { busy: true, busyVisible: true, noResult: false, rows: true });
  await waitForListTotal(page, TRACKS, 20);

  const field = page.getByPlaceholder("搜索...");
  await field.click();
  // Artist 07 on album 00: tracks 7, 10007, 20007, 30007 and 40007.
  await page.keyboard.type("artist07 专辑00", { delay: 150 });
  await waitForSearch(t, field, "artist07 专辑00", 5);

  await page.getByTitle("清空", { exact: true }).click();
  await waitForSearch(t, field, "", TRACKS);
  await field.click();
  // Only track 49999 holds it; without its last key, 15 tracks would.
  await page.keyboard.type("49999", { delay: 150 });
  await waitForSearch(t, field, "49999", 1);
  await page.locator("[data-track-id]").filter({ hasText: "歌曲49999" }).waitFor();
}
