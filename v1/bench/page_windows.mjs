// Paint and scroll timings of the page's two longest windowed lists, in headless Chromium over
// the built page with a stand-in bridge: the duplicate manager with 5,000 groups and the batch
// rename preview with 20,000 rows; and the library search at 50,000 tracks. Run by hand after
// building the page (v1/dist):
//   node bench/page_windows.mjs
// "first paint": from the click that shows the list to the first frame painted with its rows;
// "longest frame": the longest gap between animation frames while the list scrolls down by
// 150 px per frame for 400 frames. The search: the longest gap between animation frames until the
// list first shows its count and in the 2 s after (the search texts are built then), the longest
// task (as the browser reports tasks of 50 ms or more) from the library's answer until the list
// shows and in the 2 s after, and each of the first keystrokes from the input event to the first frame painted with the new count.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { fakeBridge, recordFrames } from "./page_standin.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE = pathToFileURL(path.join(here, "..", "dist", "index.html")).href;
const GROUPS = 5_000;
const TRACKS = 20_000;
const SEARCH_TRACKS = 50_000;
const SEARCH_DELAY = 150;

/** Clicks the button reading `buttonText`; the ms until a frame is painted with `rows` in the page. */
function paintAfterClick(page, buttonText, rows) {
  return page.evaluate(
    ([text, wanted]) =>
      new Promise((resolve) => {
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
        const start = performance.now();
        button.click();
        const poll = () => {
          if (document.querySelector(wanted)) {
            // The frame after this one starts once the rows are on screen.
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          } else requestAnimationFrame(poll);
        };
        poll();
      }),
    [buttonText, rows],
  );
}

/** Scrolls the element down frame by frame; the longest gap between frames in ms. */
function longestScrollFrame(page, selector) {
  return page.evaluate(
    (sel) =>
      new Promise((resolve) => {
        const box = document.querySelector(sel);
        let last = performance.now();
        let longest = 0;
        let frames = 0;
        const step = (now) => {
          longest = Math.max(longest, now - last);
          last = now;
          box.scrollTop += 150;
          if (++frames < 400) requestAnimationFrame(step);
          else resolve(longest);
        };
        requestAnimationFrame((now) => {
          last = now;
          requestAnimationFrame(step);
        });
      }),
    selector,
  );
}

/** Types `text` into the library's search field as one input event; the ms until a frame shows a new count. */
function keystroke(page, text) {
  return page.evaluate(
    (value) =>
      new Promise((resolve) => {
        const input = document.querySelector('input[placeholder="搜索..."]');
        const count = () => /共 \d+ 条/.exec(document.body.textContent)?.[0] ?? "";
        const before = count();
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const start = performance.now();
        setValue.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        const poll = () => {
          if (count() !== before) requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
          else requestAnimationFrame(poll);
        };
        poll();
      }),
    text,
  );
}

async function searchTimings(browser) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(fakeBridge, { groups: 0, tracks: SEARCH_TRACKS });
  await page.addInitScript(recordFrames);
  await page.goto(PAGE, { waitUntil: "load" });
  const shown = await page
    .waitForFunction((n) => document.body.textContent.includes(`共 ${n} 条`) && performance.now(), SEARCH_TRACKS, {
      timeout: 60_000,
    })
    .then((h) => h.jsonValue());
  await page.waitForTimeout(2_000);
  // Tasks are counted from the library's answer: what runs before it is the page's start and
  // the stand-in bridge making its records.
  const [loading, after, taskUntil, taskAfter] = await page.evaluate((at) => {
    const longest = (fs) => Math.max(0, ...fs.map(([, gap]) => gap));
    const from = window.__libraryAnswered;
    return [
      longest(window.__frames.filter(([t]) => t <= at)),
      longest(window.__frames.filter(([t]) => t > at)),
      longest(window.__tasks.filter(([t, d]) => t + d > from && t <= at)),
      longest(window.__tasks.filter(([t]) => t > at)),
    ];
  }, shown);
  // Each query narrows the one before, so every keystroke changes the count.
  const times = [];
  for (const q of ["1", "12", "123"]) times.push(await keystroke(page, q));
  // The search field applies its text SEARCH_DELAY ms after the last keystroke; what follows is the list's work.
  console.log(
    `library search, ${SEARCH_TRACKS} tracks: longest frame until the list shows ${loading.toFixed(1)} ms, ` +
      `in the 2 s after ${after.toFixed(1)} ms; longest task from the library's answer until the list shows ` +
      `${taskUntil.toFixed(1)} ms, in the 2 s after ${taskAfter.toFixed(1)} ms; keystrokes (the first first) ` +
      `${times.map((t) => (t - SEARCH_DELAY).toFixed(1)).join(", ")} ms after the ${SEARCH_DELAY} ms delay`,
  );
  await page.close();
}

async function main() {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(fakeBridge, { groups: GROUPS, tracks: TRACKS });
    await page.goto(PAGE, { waitUntil: "load" });
    await page.getByRole("button", { name: "音乐去重" }).waitFor();
    await page
      .waitForFunction(() => document.body.textContent.includes("20000"), null, { timeout: 20_000 })
      .catch(() => {});

    await page.getByRole("button", { name: "音乐去重" }).click();
    const dupPaint = await paintAfterClick(page, "开始检测", "[data-testid=duplicate-group]");
    const dupFrame = await longestScrollFrame(page, "[data-testid=duplicate-groups]");
    const cards = await page.locator("[data-testid=duplicate-group]").count();
    console.log(
      `duplicate manager, ${GROUPS} groups: first paint ${dupPaint.toFixed(1)} ms, longest frame ${dupFrame.toFixed(1)} ms (${cards} cards in the page)`,
    );
    await page.getByRole("dialog", { name: "音乐去重" }).getByRole("button", { name: "关闭" }).click();

    await page.getByRole("button", { name: "批量重命名" }).click();
    const renamePaint = await paintAfterClick(page, "下一步：预览确认 →", "[data-rename-id]");
    const renameFrame = await longestScrollFrame(page, "[data-testid=rename-preview]");
    const rows = await page.locator("[data-rename-id]").count();
    console.log(
      `rename preview, ${TRACKS} rows: first paint ${renamePaint.toFixed(1)} ms, longest frame ${renameFrame.toFixed(1)} ms (${rows} rows in the page)`,
    );
    await page.close();
    await searchTimings(browser);
  } finally {
    await browser.close();
  }
}

await main();
