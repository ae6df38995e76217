// The first look at a library against the real test host: for a library of 300 tracks and one of
// 50,000 (records as a scan writes them, hashes and acoustic ids at full length), started side by
// side in one run and alternated, the time from the page's navigation until a frame is painted
// with the list's first rows, and from the first key typed into the search field until the pager
// shows the count of the matching tracks. Each run gets a fresh host, folders and browser context.
// For each run it also prints where the time went: the library cache call's request and answer
// (headers, body, parse into values), when the first rows were put in the document, and the
// longest JSON.parse the page ran.
// With --at-first-rows the page acts in the task right after the one that finds the first rows in
// the document, while the rest of the list is still prepared: "key" types one key into the search
// field, "keys" five keys 80 ms apart, "chip" presses a tag chip of the sidebar (for it the library
// has a tag state, one track in four tagged), "sort" chooses another sort key. For each action and
// run it reports the time until the action's result shows (the pager's count, or rows in the new
// order), the page's long tasks (50 ms or more) from the action until then and the longest of
// them, the longest gap between animation frames meanwhile, and how many frames showed no rows or
// the list's loading state. Run by hand after building the test host (which embeds the page):
//   node bench/first_rows_host.mjs --build ../build [--runs 5] [--tracks 300,50000]
//   node bench/first_rows_host.mjs --build ../build --tracks 50000 --at-first-rows key,keys,chip,sort
// (--key-at-first-rows is --at-first-rows key.) With --trace as well, each run is traced and also
// reports the most main-thread CPU time one task took from the action until its result (on a
// loaded machine far less than the task's wall time, which includes waiting to be run), and
// what each long task was made of.
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { moodTagState } from "../../tests/e2e/scenarios/lib/generated.mjs";
import { actAtFirstRows } from "./page_standin.mjs";
import { describeTask, tasksAfterMark, traced } from "./trace_tasks.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ACTIONS = ["key", "keys", "chip", "sort"];
const opts = { build: path.join(here, "..", "..", "build"), runs: 5, sizes: [300, 50_000], actions: [], trace: false };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === "--build") opts.build = path.resolve(process.argv[++i]);
  else if (a === "--runs") opts.runs = Number(process.argv[++i]);
  else if (a === "--tracks") opts.sizes = process.argv[++i].split(",").map(Number);
  else if (a === "--key-at-first-rows") opts.actions = ["key"];
  else if (a === "--at-first-rows") opts.actions = process.argv[++i].split(",");
  else if (a === "--trace") opts.trace = true;
  else throw new Error(`unknown argument ${a}`);
}
for (const a of opts.actions) if (!ACTIONS.includes(a)) throw new Error(`unknown action ${a}: one of ${ACTIONS}`);
const BINARY = path.join(opts.build, "src", "host", "testhost", "vedided-testhost");
const CHROMIUM_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"];
// Only the titles of every tenth track hold it, so the first key's count is tracks / 10.
const KEY = "雪";
// Five keys typed 80 ms apart: the search text they end with, matched by the titles of the tracks
// i with i mod 10 = 3 whose number starts with 1.
const KEYS = [KEY, "之", "歌", " ", "1"];
const KEY_GAP_MS = 80;
// The chip pressed: one tag that every fourth track carries.
const TAG_NAME = "开心";
const tagged = (i) => i % 4 === 0;
// The sort key chosen, and the artist of the first page in that order (every 300th track's).
const SORT_LABEL = "歌手";
const FIRST_ARTIST = "歌手 0";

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

async function startHost(tracks, withTags) {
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
  if (withTags) {
    const assigned = records.filter((_, i) => tagged(i)).map((r) => [r.acoustId, ["mood:happy"]]);
    const state = moodTagState([{ id: "mood:happy", name: TAG_NAME }], Object.fromEntries(assigned));
    fs.writeFileSync(path.join(root, "_data", "velmora.tags.v2.json"), JSON.stringify(state));
  }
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

/** What the page does at its first rows (actAtFirstRows), and what its result shows. */
function actionAtFirstRows(action, tracks) {
  const count = (keep) => {
    let n = 0;
    for (let i = 0; i < tracks; i++) if (keep(i)) n++;
    return n;
  };
  switch (action) {
    case "key":
      return { action: "keys", keys: [KEY], gapMs: KEY_GAP_MS, total: count((i) => i % 10 === 3) };
    case "keys":
      return { action, keys: KEYS, gapMs: KEY_GAP_MS, total: count((i) => i % 10 === 3 && String(i).startsWith("1")) };
    case "chip":
      return { action, chip: TAG_NAME, total: count(tagged) };
    case "sort":
      return { action, sortLabel: SORT_LABEL, firstArtist: FIRST_ARTIST };
  }
}

/** Runs in the page before its scripts: notes the library call's steps, big parses, the first rows and the long tasks. */
function recorder() {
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
    // The library call's arguments are small; a large body (a whole document written) is not it,
    // and is not scanned, so that the recorder adds no work of its own to a long task.
    const isCache = body.length < 10_000 && body.includes('"load_library_cache"');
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
      requestAnimationFrame(() => setTimeout(() => (marks.rowsPainted = performance.now()), 0));
    }
  });
  document.addEventListener("DOMContentLoaded", () => seen.observe(document.body, { childList: true, subtree: true }));
}

async function oneRun(browser, tracks, action) {
  const host = await startHost(tracks, action === "chip");
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.addInitScript(recorder);
    if (action) {
      await page.addInitScript(actAtFirstRows, actionAtFirstRows(action, tracks));
      if (!opts.trace) {
        await page.goto(host.url);
        return await resultOfAction(page);
      }
      let result;
      const events = await traced(context.browser(), page, async () => {
        await page.goto(host.url);
        result = await resultOfAction(page);
      });
      const tasks = tasksAfterMark(events, "first rows action", { forMs: result.resultMs });
      const cpuMs = Math.max(0, ...tasks.map((t) => t.cpuMs));
      const long = tasks.filter((t) => t.steps).map((t) => describeTask(t, "the action"));
      return { ...result, cpuMs, long };
    }
    await page.goto(host.url);
    await page.waitForFunction(() => window.__marks.rowsPainted !== undefined, null, { timeout: 120_000, polling: 50 });
    const want = Math.floor(tracks / 10) + (tracks % 10 > 3 ? 1 : 0);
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

/** The action done at the first rows: its result's time, the long tasks and frames until then. */
async function resultOfAction(page) {
  await page.waitForFunction(() => window.__marks.rowsPainted !== undefined, null, { timeout: 120_000, polling: 50 });
  await page.waitForFunction(() => window.__act.resultAt !== undefined, null, { timeout: 120_000, polling: 100 });
  const [marks, act] = await page.evaluate(() => [window.__marks, window.__act]);
  // Tasks that end after the action began: its own task and the ones after it, until the result.
  const tasks = marks.longTasks.filter((t) => t.start + t.ms > act.actionAt && t.start < act.resultAt);
  return {
    ...marks,
    ...act,
    resultMs: act.resultAt - act.actionAt,
    longestTask: Math.max(0, ...tasks.map((t) => t.ms)),
    tasks: tasks.map((t) => Math.round(t.ms)),
  };
}

const fmt = (ms) => (ms === undefined ? "-" : `${Math.round(ms)}`);
const firstLook = (m) =>
  `first rows painted ${fmt(m.rowsPainted)} ms (cache call ${fmt(m.cacheCall)}, ` +
  `headers ${fmt(m.cacheHeaders)}, body ${fmt(m.cacheBody)} [${((m.cacheBytes ?? 0) / 1e6).toFixed(1)} MB], ` +
  `parsed ${fmt(m.parseEnd)} (longest parse ${fmt(m.parseLongest)}), rows in document ${fmt(m.rowsInDocument)})`;
const range = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return `${fmt(v[0])}-${fmt(v.at(-1))} ms (median ${fmt(v[v.length >> 1])})`;
};

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
const plans = opts.actions.length > 0 ? opts.actions : [undefined];
const results = new Map(opts.sizes.flatMap((n) => plans.map((a) => [`${n} ${a}`, []])));
try {
  for (let r = 0; r < opts.runs; r++) {
    for (const n of opts.sizes) {
      for (const action of plans) {
        const m = await oneRun(browser, n, action);
        results.get(`${n} ${action}`).push(m);
        const what = action
          ? `${action} at the first rows: result ${fmt(m.resultMs)} ms after it, longest task ${fmt(m.longestTask)} ms ` +
            `[${m.tasks.join(", ")}], longest frame gap ${fmt(m.longestFrame)} ms over ${m.frames} frames ` +
            `(${m.framesWithoutRows} without rows, ${m.framesBusy} loading)` +
            (opts.trace ? `; most CPU in one task ${fmt(m.cpuMs)} ms; long tasks:\n    ${m.long.join("\n    ")}` : "")
          : `first key's count ${fmt(m.keyMs)} ms`;
        console.log(`${String(n).padStart(6)} tracks: ${firstLook(m)}; ${what}`);
      }
    }
  }
} finally {
  await browser.close();
}
for (const n of opts.sizes) {
  for (const action of plans) {
    const ms = results.get(`${n} ${action}`);
    const head = `${n} tracks, ${ms.length} runs: first rows ${range(ms.map((m) => m.rowsPainted))}`;
    if (!action) {
      console.log(`${head}, first key's count ${range(ms.map((m) => m.keyMs))}`);
      continue;
    }
    console.log(
      `${head}; ${action} at the first rows: result ${range(ms.map((m) => m.resultMs))}, ` +
        `longest task ${range(ms.map((m) => m.longestTask))}, longest frame gap ${range(ms.map((m) => m.longestFrame))}` +
        (opts.trace ? `, most CPU in one task ${range(ms.map((m) => m.cpuMs))}` : ""),
    );
  }
}
