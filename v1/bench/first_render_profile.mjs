// What the page's tasks are made of while a 50,000-track library first shows: a CPU profile of
// headless Chromium over a built page with the stand-in bridge, from the start until the list
// shows its count and 2 s after. Each task of 50 ms or more from the library's answer on (as the
// browser reports long tasks) is listed with the time of its samples by part of the work (the
// innermost frame of each sample's stack that names a part) and its costliest functions by self
// time, and the components and hooks (names in capitals or use...) with the time of what they
// call. The profile's clock is tied to the page's by a marker function that the page runs once
// at a known time before its scripts. Names are readable on a page built without minifying:
//   npx vite build --minify false --outDir /tmp/page-profile
//   node bench/first_render_profile.mjs /tmp/page-profile
// A second run records a trace instead and lists the same tasks with their wall time, the main
// thread's CPU time within them (far less on a loaded machine, where the thread waits to be run
// or waits for the collector's helper threads) and the browser's costliest steps in them (style,
// layout, paint, collections). Also reports how long JSON.parse takes in the page for the
// library's answer as a host hands it over.
// With --at-first-rows and one of "key", "keys", "chip" or "sort" the page does that action at the
// list's first rows (actAtFirstRows; the library then has a tag state, one track in four tagged),
// and the tasks listed are those from the action until its result shows, and 2 s after:
//   node bench/first_render_profile.mjs /tmp/page-profile --at-first-rows chip
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { moodTagState } from "../../tests/e2e/scenarios/lib/generated.mjs";
import { actAtFirstRows, fakeBridge, recordFrames } from "./page_standin.mjs";
import { describeTask, tasksAfterMark, traced } from "./trace_tasks.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let dist = path.join(here, "..", "dist");
let action = null;
for (let i = 2; i < process.argv.length; i++) {
  if (process.argv[i] === "--at-first-rows") action = process.argv[++i];
  else dist = process.argv[i];
}
const PAGE = pathToFileURL(path.join(dist, "index.html")).href;
const TRACKS = 50_000;
const TAG_EVERY = 4;
/** The tag 开心 on the tracks with the acoustic ids `keys`. */
const chipTagState = (keys) =>
  moodTagState([{ id: "mood:happy", name: "开心" }], Object.fromEntries(keys.map((k) => [k, ["mood:happy"]])));

/** The stand-in's "all" search text of track i, folded as the page folds these plain texts. */
const searchText = (i) => `Title ${i} Artist ${i % 300} Album ${i % 500} song ${i}.mp3`.toLowerCase();
const matching = (query) => Array.from({ length: TRACKS }, (_, i) => i).filter((i) => searchText(i).includes(query));
/** What actAtFirstRows does for each action on the stand-in's records, and what its result shows. */
const ACTS = {
  key: { action: "keys", keys: ["7"], gapMs: 80, total: matching("7").length },
  keys: { action: "keys", keys: ["1", "2", "3", "4", "5"], gapMs: 80, total: matching("12345").length },
  chip: { action: "chip", chip: "开心", total: Math.ceil(TRACKS / TAG_EVERY) },
  sort: { action: "sort", sortLabel: "歌手", firstArtist: "Artist 0" },
};
if (action !== null && !ACTS[action]) throw new Error(`unknown action ${action}: one of ${Object.keys(ACTS)}`);
const SAMPLE_US = 200;
const MARKER_MS = 20;

/** Runs in the page before its scripts: a busy marker at a known time, for the profile's clock. */
function clockMarker(ms) {
  window.__markerAt = performance.now();
  const end = window.__markerAt + ms;
  (function profileClockMarker() {
    while (performance.now() < end);
  })();
}

/** Part of the work -> function names whose frames mark it; the innermost marked frame wins. */
const PARTS = {
  "record normalisation": ["tracksFromCache", "withSystemModifiedAt"],
  "list index": ["listIndexSteps", "buildSkeleton", "skeletonFor", "sortedMetadataValues", "addMetadataValues"],
  "tag lists": ["tagListSteps", "tagListsSteps"],
  "sort texts and ranks": ["sortKeyTexts", "rankSteps", "sortSteps", "positionRankSteps", "preparationSteps"],
  sort: ["sortPositions"],
  "search texts": ["searchTextBuild", "folded", "foldForSearch"],
  "list stages": [
    "tagFilteredPositions",
    "summarizePositions",
    "folderPositions",
    "orderedTracks",
    "folderTotalsOf",
    "fullOrder",
    "tracksAt",
    "allPositions",
  ],
  "React commit": ["commitRoot", "commitRootImpl", "flushPassiveEffects", "commitMutationEffectsOnFiber"],
  "React render": ["performWorkOnRoot", "renderRootSync", "renderRootConcurrent", "workLoopSync", "beginWork"],
  "garbage collection": ["(garbage collector)"],
};
const partOf = new Map(Object.entries(PARTS).flatMap(([part, names]) => names.map((n) => [n, part])));

/** From the library's answer on, or with an action from that action on. */
const FROM = action ? "the action" : "the answer";
const FROM_MARK = action ? "first rows action" : "library answered";

function analyse(profile, markerAt, fromAt, tasks) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const nameOf = (id) => {
    const f = byId.get(id).callFrame;
    return f.functionName || `(anonymous ${f.lineNumber + 1}:${f.columnNumber + 1})`;
  };
  const part = (leaf) => {
    for (let id = leaf; id !== undefined; id = parent.get(id)) {
      const p = partOf.get(nameOf(id));
      if (p) return p;
    }
    return "other";
  };
  // Samples as [time ms on the profile's clock, leaf node, duration ms].
  let t = profile.startTime;
  const raw = profile.samples.map((id, i) => {
    t += profile.timeDeltas[i];
    return [t / 1000, id];
  });
  const samples = raw.slice(0, -1).map(([at, id], i) => [at, id, raw[i + 1][0] - at]);
  const marker = samples.find(([, id]) => nameOf(id) === "profileClockMarker");
  if (!marker) throw new Error("the clock marker was not sampled");
  const offset = marker[0] - markerAt;
  const top = (m, k) =>
    [...m]
      .sort((x, y) => y[1] - x[1])
      .slice(0, k)
      .map(([n, ms]) => `${n} ${ms.toFixed(1)}`)
      .join(", ");
  for (const [start, duration] of tasks) {
    if (start + duration < fromAt) continue;
    const parts = new Map();
    const self = new Map();
    const inclusive = new Map();
    for (const [at, id, dur] of samples) {
      const pageAt = at - offset;
      if (pageAt < start || pageAt >= start + duration) continue;
      const p = part(id);
      parts.set(p, (parts.get(p) ?? 0) + dur);
      self.set(nameOf(id), (self.get(nameOf(id)) ?? 0) + dur);
      const names = new Set();
      for (let f = id; f !== undefined; f = parent.get(f)) names.add(nameOf(f));
      for (const n of names) if (/^[A-Z]|^use/.test(n)) inclusive.set(n, (inclusive.get(n) ?? 0) + dur);
    }
    console.log(`task at ${(start - fromAt).toFixed(0)} ms after ${FROM}, ${duration.toFixed(1)} ms`);
    console.log(`  parts: ${top(parts, 12)}`);
    console.log(`  self: ${top(self, 14)}`);
    if (inclusive.size) console.log(`  components and hooks, with what they call: ${top(inclusive, 14)}`);
  }
}

/** The long tasks of a trace from the library's answer (or the action) on: wall time, thread time, costliest steps. */
function analyseTrace(events) {
  const tasks = tasksAfterMark(events, FROM_MARK);
  for (const t of tasks) if (t.steps) console.log(describeTask(t, FROM));
  const most = (ms) => Math.max(0, ...tasks.map(ms)).toFixed(1);
  console.log(
    `from ${FROM} on: longest task ${most((t) => t.ms)} ms, most main thread CPU in one task ${most((t) => t.cpuMs)} ms`,
  );
}

/** A page over the stand-in bridge that records frames and long tasks, and with an action does it at the first rows. */
async function openPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  // The stand-in's track i has the acoustic id "k{i}".
  const tagged = Array.from({ length: Math.ceil(TRACKS / TAG_EVERY) }, (_, n) => `k${n * TAG_EVERY}`);
  await page.addInitScript(fakeBridge, { groups: 0, tracks: TRACKS, tagState: action ? chipTagState(tagged) : null });
  await page.addInitScript(recordFrames);
  if (action) await page.addInitScript(actAtFirstRows, ACTS[action]);
  return page;
}

/** Until the list shows its count (or the action its result), and 2 s after. */
async function untilShown(page) {
  if (action) {
    await page.waitForFunction(() => window.__act.resultAt !== undefined, null, { timeout: 120_000 });
    const act = await page.evaluate(() => window.__act);
    console.log(
      `${action} at the first rows: result ${(act.resultAt - act.actionAt).toFixed(0)} ms after it, ` +
        `longest frame gap ${act.longestFrame.toFixed(0)} ms over ${act.frames} frames ` +
        `(${act.framesWithoutRows} without rows, ${act.framesBusy} loading)`,
    );
  } else {
    await page.waitForFunction((n) => document.body.textContent.includes(`共 ${n} 条`), TRACKS, { timeout: 60_000 });
  }
  await page.waitForTimeout(2_000);
}

async function traceRun(browser) {
  const page = await openPage(browser);
  const events = await traced(browser, page, async () => {
    await page.goto(PAGE, { waitUntil: "load" });
    await untilShown(page);
  });
  await page.close();
  analyseTrace(events);
}

async function main() {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  try {
    const page = await openPage(browser);
    await page.addInitScript(clockMarker, MARKER_MS);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: SAMPLE_US });
    await cdp.send("Profiler.start");
    await page.goto(PAGE, { waitUntil: "load" });
    await untilShown(page);
    const { profile } = await cdp.send("Profiler.stop");
    const [markerAt, fromAt, tasks] = await page.evaluate(() => [
      window.__markerAt,
      window.__act?.actionAt ?? window.__libraryAnswered,
      window.__tasks,
    ]);
    console.log("profiled:");
    analyse(profile, markerAt, fromAt, tasks);
    const [bytes, parseMs] = await page.evaluate(async () => {
      const text = JSON.stringify(await window.__VEDIDED__.core.invoke("load_library_cache", {}));
      const start = performance.now();
      JSON.parse(text);
      return [text.length, performance.now() - start];
    });
    console.log(`JSON.parse of the library's answer (${(bytes / 1e6).toFixed(1)} MB): ${parseMs.toFixed(1)} ms`);
    await page.close();
    console.log("traced:");
    await traceRun(browser);
  } finally {
    await browser.close();
  }
}

await main();
