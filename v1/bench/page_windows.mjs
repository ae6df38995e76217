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

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE = pathToFileURL(path.join(here, "..", "dist", "index.html")).href;
const GROUPS = 5_000;
const TRACKS = 20_000;
const SEARCH_TRACKS = 50_000;
const SEARCH_DELAY = 150;

/** Runs in the page before its scripts: the bridge, answering from generated records. */
function fakeBridge({ groups, tracks }) {
  const track = (i, extra) => ({
    id: `t${i}`,
    name: `song ${i}.mp3`,
    relPath: `dir${i % 40}/song ${i}.mp3`,
    absPath: `/bench/dir${i % 40}/song ${i}.mp3`,
    size: 3_000_000 + i,
    lastModified: 1_700_000_000_000 + i,
    fileHash: `h${i}`,
    acoustId: `k${i}`,
    duration: 200 + (i % 60),
    format: "mp3",
    bitrate: 128 + (i % 3) * 96,
    title: `Title ${i}`,
    artist: `Artist ${i % 300}`,
    album: `Album ${i % 500}`,
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: false,
    ...extra,
  });
  const library = Array.from({ length: tracks }, (_, i) => track(i));
  const group = (g) => {
    const members = [track(100_000 + g * 3), track(100_000 + g * 3 + 1, { format: "flac", bitrate: 900 })];
    if (g % 4 === 0) members.push(track(100_000 + g * 3 + 2));
    return {
      groupId: `g${g}`,
      dupType: "certain",
      reason: "acoustId",
      similarity: null,
      tracks: members,
      bestQualityIndex: 1,
      fileRelations: { 0: [{ otherFileIndex: 1, reason: "acoustId", similarity: null }] },
    };
  };
  const answers = {
    load_settings: () => ({ libraryRoot: "/bench", closeAction: "exit", autoStart: false, aiIncludeLyrics: false }),
    read_tag_state: () => null,
    load_library_cache: () => {
      window.__libraryAnswered = performance.now();
      return { version: 2, lastScan: 0, tracks: library };
    },
    media_base_url: () => "",
    get_ignored_duplicates: () => [],
    find_all_duplicates_with_progress: () => ({
      certainGroups: Array.from({ length: groups }, (_, g) => group(g)),
      possibleGroups: [],
    }),
  };
  const ok = async () => undefined;
  window.__VEDIDED__ = {
    core: { invoke: async (cmd) => (answers[cmd] ? answers[cmd]() : null) },
    event: { listen: async () => () => {} },
    window: { minimize: ok, maximize: ok, unmaximize: ok, isMaximized: async () => false, close: ok },
    dialog: { message: async () => true },
    updater: { check: async () => null },
  };
}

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

/**
 * Runs in the page before its scripts: every gap between animation frames, with the time it
 * ended, and every long task (50 ms or more) as [start, duration].
 */
function recordFrames() {
  window.__tasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__tasks.push([e.startTime, e.duration]);
  }).observe({ type: "longtask", buffered: true });
  window.__frames = [];
  let last = performance.now();
  const step = (now) => {
    window.__frames.push([now, now - last]);
    last = now;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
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
