// The first look at a library against the real test host: for a library of 300 tracks and one of
// 50,000 (records as a scan writes them, hashes and acoustic ids at full length), started side by
// side in one run and alternated, the time from the page's navigation until a frame is painted
// with the list's first rows, and from the first key typed into the search field until the pager
// shows the count of the matching tracks. Each run gets a fresh host, folders and browser context.
// For each run it also prints where the time went: the library cache call's request and answer
// (headers, body, parse into values), when the first rows were put in the document, and the
// longest JSON.parse the page ran. With --key-at-first-rows the key is typed in the very task that
// finds the first rows in the document (a search typed during the first look, while the rest of
// the list is still prepared), and each run also reports the page's long tasks (50 ms or more)
// that start after that task until the count shows, the longest of them, and the frames drawn
// meanwhile. Run by hand after building the test host (which embeds the page):
//   node bench/first_rows_host.mjs --build ../build [--runs 5] [--tracks 300,50000] [--key-at-first-rows]
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const opts = { build: path.join(here, "..", "..", "build"), runs: 5, sizes: [300, 50_000], keyAtFirstRows: false };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === "--build") opts.build = path.resolve(process.argv[++i]);
  else if (a === "--runs") opts.runs = Number(process.argv[++i]);
  else if (a === "--tracks") opts.sizes = process.argv[++i].split(",").map(Number);
  else if (a === "--key-at-first-rows") opts.keyAtFirstRows = true;
  else throw new Error(`unknown argument ${a}`);
}
const BINARY = path.join(opts.build, "src", "host", "testhost", "vedided-testhost");
const CHROMIUM_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"];
// Only the titles of every tenth track hold it, so the first key's count is tracks / 10.
const KEY = "雪";

const hex = (s) => crypto.createHash("sha256").update(s).digest("hex");

/** A record as the scan writes it, under the library folder `root`. */
function track(root, i) {
  const relPath = `folder${i % 60}/sub${i % 7}/${String(i).padStart(6, "0")} - artist ${i % 300}.mp3`;
  return {
    id: crypto.createHash("md5").update(relPath).digest("hex"),
    name: path.posix.basename(relPath),
    relPath,
    absPath: path.join(root, relPath),
    size: 3_000_000 + i,
    lastModified: 1_700_000_000_000 + i,
    createdAt: 1_690_000_000_000 + i,
    fileHash: hex(`f${i}`),
    acoustId: hex(`a${i}`),
    duration: 180 + (i % 120),
    format: "mp3",
    bitrate: 320,
    sampleRate: 44100,
    channels: 2,
    title: i % 10 === 3 ? `${KEY}之歌 ${i}` : `歌曲 ${i}`,
    artist: `歌手 ${i % 300}`,
    album: `专辑 ${i % 500}`,
    year: String(1990 + (i % 30)),
    genre: "Pop",
    trackNumber: (i % 12) + 1,
    source: "scanned",
    version: 2,
    isVirtualTrack: false,
    hasLyric: i % 4 === 0,
  };
}

async function startHost(tracks) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vedided-bench-"));
  const dirs = {};
  for (const d of ["home", "config", "data", "cache", "library"]) {
    dirs[d] = path.join(tmp, d);
    fs.mkdirSync(dirs[d]);
  }
  const root = fs.realpathSync(dirs.library);
  const dataDir = path.join(dirs.config, "Vedided");
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(
    path.join(dataDir, "settings.json"),
    JSON.stringify({ libraryRoot: root, closeAction: "exit", aiIncludeLyrics: false, autoStart: false }),
  );
  fs.mkdirSync(path.join(root, "_data"));
  const records = Array.from({ length: tracks }, (_, i) => track(root, i));
  fs.writeFileSync(
    path.join(root, "_data", "library.json"),
    JSON.stringify({ version: 2, lastScan: 0, tracks: records }),
  );
  const child = spawn(BINARY, ["--config-home", dirs.config, "--exit-with-stdin"], {
    cwd: tmp,
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  child.stderr.resume();
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const url = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      if (line.startsWith("VEDIDED_TESTHOST ")) resolve(line.slice(17).trim());
    });
    exited.then(() => reject(new Error("vedided-testhost ended before serving")));
  });
  return {
    url,
    async stop() {
      child.stdin.end();
      child.kill("SIGTERM");
      await exited;
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

/**
 * Runs in the page before its scripts: notes the library call's steps, big parses, the first rows
 * and the long tasks; with `key` it types that key as soon as the first rows are in the document.
 */
function recorder(key) {
  const marks = (window.__marks = { parseLongest: 0, longTasks: [] });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) marks.longTasks.push({ start: e.startTime, ms: e.duration });
  }).observe({ type: "longtask", buffered: true });
  const parse = JSON.parse;
  JSON.parse = function (text, reviver) {
    const start = performance.now();
    try {
      return parse.call(JSON, text, reviver);
    } finally {
      const took = performance.now() - start;
      if (typeof text === "string" && text.length > 1_000_000) {
        marks.parseLongest = Math.max(marks.parseLongest, took);
        marks.parseEnd = performance.now();
      }
    }
  };
  const realFetch = window.fetch;
  window.fetch = function (input, init) {
    const body = init && typeof init.body === "string" ? init.body : "";
    const isCache = body.includes('"load_library_cache"');
    if (isCache) marks.cacheCall = performance.now();
    const answer = realFetch.call(window, input, init);
    if (!isCache) return answer;
    return answer.then((response) => {
      marks.cacheHeaders = performance.now();
      const text = response.text.bind(response);
      response.text = () =>
        text().then((t) => {
          marks.cacheBody = performance.now();
          marks.cacheBytes = t.length;
          return t;
        });
      return response;
    });
  };
  const seen = new MutationObserver(() => {
    if (marks.rowsInDocument === undefined && document.querySelector("[data-track-id]")) {
      marks.rowsInDocument = performance.now();
      seen.disconnect();
      if (key) {
        const input = document.querySelector('input[placeholder="搜索..."]');
        input.focus();
        marks.keyAt = performance.now();
        // The key arrives as input the way a keyboard's text does.
        document.execCommand("insertText", false, key);
        marks.frames = 0;
        const frame = () => {
          if (marks.keyCounted !== undefined) return;
          marks.frames++;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }
      requestAnimationFrame(() => setTimeout(() => (marks.rowsPainted = performance.now()), 0));
    }
  });
  document.addEventListener("DOMContentLoaded", () => seen.observe(document.body, { childList: true, subtree: true }));
}

async function oneRun(browser, tracks) {
  const host = await startHost(tracks);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.addInitScript(recorder, opts.keyAtFirstRows ? KEY : "");
    await page.goto(host.url);
    await page.waitForFunction(() => window.__marks.rowsPainted !== undefined, null, { timeout: 120_000, polling: 50 });
    const want = Math.floor(tracks / 10) + (tracks % 10 > 3 ? 1 : 0);
    if (opts.keyAtFirstRows) return await keyAtFirstRows(page, want);
    const marks = await page.evaluate(() => window.__marks);
    await page.waitForFunction(
      (n) => document.querySelector('nav[aria-label="分页"]')?.textContent?.includes(`共 ${n} 条`),
      tracks,
    );
    const field = page.getByPlaceholder("搜索...");
    await field.click();
    const keyMs = await page.evaluate(
      ([key, want]) =>
        new Promise((resolve) => {
          const input = document.querySelector('input[placeholder="搜索..."]');
          const start = performance.now();
          input.addEventListener(
            "input",
            () => {
              const poll = () => {
                const shown = /共 (\d+) 条/.exec(document.querySelector('nav[aria-label="分页"]')?.textContent ?? "");
                if (Number(shown?.[1]) === want) requestAnimationFrame(() => resolve(performance.now() - start));
                else requestAnimationFrame(poll);
              };
              poll();
            },
            { once: true },
          );
          // The key arrives as input the way a keyboard's text does.
          input.focus();
          document.execCommand("insertText", false, key);
        }),
      [KEY, want],
    );
    return { ...marks, keyMs };
  } finally {
    await context.close();
    await host.stop();
  }
}

/** The key typed at the first rows: its count, the long tasks from the key on, the frames drawn. */
async function keyAtFirstRows(page, want) {
  await page.waitForFunction(
    (want) => {
      const marks = window.__marks;
      const shown = /共 (\d+) 条/.exec(document.querySelector('nav[aria-label="分页"]')?.textContent ?? "");
      if (Number(shown?.[1]) === want && marks.keyCounted === undefined) marks.keyCounted = performance.now();
      return marks.keyCounted !== undefined;
    },
    want,
    { timeout: 120_000, polling: "raf" },
  );
  const marks = await page.evaluate(() => window.__marks);
  // From the task after the one that put the first rows in (and typed the key) on.
  const tasks = marks.longTasks.filter((t) => t.start > marks.keyAt && t.start < marks.keyCounted);
  return {
    ...marks,
    keyMs: marks.keyCounted - marks.keyAt,
    longTaskCount: tasks.length,
    longestTask: Math.max(0, ...tasks.map((t) => t.ms)),
    tasks: tasks.map((t) => Math.round(t.ms)),
  };
}

const fmt = (ms) => (ms === undefined ? "-" : `${Math.round(ms)}`);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
const results = Object.fromEntries(opts.sizes.map((n) => [n, []]));
try {
  for (let r = 0; r < opts.runs; r++) {
    for (const n of opts.sizes) {
      const m = await oneRun(browser, n);
      results[n].push(m);
      console.log(
        `${String(n).padStart(6)} tracks: first rows painted ${fmt(m.rowsPainted)} ms (cache call ${fmt(m.cacheCall)}, ` +
          `headers ${fmt(m.cacheHeaders)}, body ${fmt(m.cacheBody)} [${((m.cacheBytes ?? 0) / 1e6).toFixed(1)} MB], ` +
          `parsed ${fmt(m.parseEnd)} (longest parse ${fmt(m.parseLongest)}), rows in document ${fmt(m.rowsInDocument)}); ` +
          `first key's count ${fmt(m.keyMs)} ms` +
          (opts.keyAtFirstRows
            ? ` after the first rows, ${m.frames} frames meanwhile, long tasks [${m.tasks.join(", ")}] ms`
            : ""),
      );
    }
  }
} finally {
  await browser.close();
}
for (const n of opts.sizes) {
  const rows = results[n].map((m) => m.rowsPainted).sort((a, b) => a - b);
  const keys = results[n].map((m) => m.keyMs).sort((a, b) => a - b);
  const longest = Math.max(...results[n].map((m) => m.longestTask ?? 0));
  console.log(
    `${n} tracks, ${rows.length} runs: first rows ${fmt(rows[0])}-${fmt(rows.at(-1))} ms (median ${fmt(rows[rows.length >> 1])}), ` +
      `first key's count ${fmt(keys[0])}-${fmt(keys.at(-1))} ms` +
      (opts.keyAtFirstRows ? `, longest task from the key to its count ${fmt(longest)} ms` : ""),
  );
}
