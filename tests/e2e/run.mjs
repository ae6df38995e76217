// Browser end-to-end runner: starts vedided-testhost with fresh temporary folders for every
// scenario, drives Debian's Chromium through playwright-core against it, and prints one line per
// scenario and the summary "N passed, N failed". Exits non-zero when any scenario fails.
//
//   node tests/e2e/run.mjs --build <build-dir> [--scenario <name>]... [--jobs <n>] [--verbose]
//                          [--keep]
//
// Scenarios run --jobs at a time (default: half the cores, at least 2, at most 4); each has its
// own host, folders, fakes on ports of their own and browser context, so they share nothing. A
// scenario whose checks depend on the pace of the page (presses timed against the page's own
// timers, typing at a set speed, a race with the library's preparation) exports `serial = true`
// and runs alone, after the others. Each scenario's lines are printed together when it ends.
//
// A scenario is a module in scenarios/*.mjs:
//   export const library = ["tags/tagged.mp3"];   // optional: fixtures copied into the library
//   export const timeoutMs = 900_000;              // optional: a longer limit than SCENARIO_MS
//   export const serial = true;                     // optional: run with no other scenario
//   export default async function (t) { ... }     // t: see makeContext() below
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";
import { HOST_START_MS, SCENARIO_MS, STEP_MS, waitUntil } from "./scenarios/lib/wait.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const fixtures = path.join(repo, "tests", "fixtures");
const require = createRequire(path.join(repo, "v1", "node_modules", "_e2e_.js"));
const { chromium } = require("playwright-core");

const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

function parseArgs(argv) {
  const opts = { build: path.join(repo, "build"), only: [], verbose: false, keep: false, jobs: defaultJobs() };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--build") opts.build = path.resolve(argv[++i]);
    else if (a === "--scenario") opts.only.push(argv[++i]);
    else if (a === "--verbose") opts.verbose = true;
    else if (a === "--keep") opts.keep = true;
    else if (a === "--jobs") {
      opts.jobs = Number(argv[++i]);
      if (!Number.isInteger(opts.jobs) || opts.jobs < 1) throw new Error("--jobs takes a whole number from 1");
    } else throw new Error(`unknown argument ${a}`);
  }
  return opts;
}

// Half the cores the runner may use, at least 2 (a scenario spends much of its time waiting for
// its page or host, which leaves room for another) and at most 4.
function defaultJobs() {
  const cores = typeof os.availableParallelism === "function" ? os.availableParallelism() : os.cpus().length;
  return Math.max(2, Math.min(4, Math.floor(cores / 2)));
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Starts the test host in a temporary folder of its own: HOME, XDG config/data/cache and, when
// the scenario asks for one, a library folder holding copies of the named fixtures.
async function startHost(binary, scenario, opts, env = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vedided-e2e-"));
  const dirs = {};
  for (const d of ["home", "config", "data", "cache", "library"]) {
    dirs[d] = path.join(tmp, d);
    fs.mkdirSync(dirs[d]);
  }
  for (const rel of scenario.library ?? []) {
    fs.copyFileSync(path.join(fixtures, rel), path.join(dirs.library, path.basename(rel)));
  }
  const args = ["--config-home", dirs.config, "--exit-with-stdin"];
  if (scenario.library) args.push("--library-root", dirs.library);
  const child = spawn(binary, args, {
    cwd: tmp,
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      ...env,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
    if (opts.verbose) process.stderr.write(`  [${opts.name} host] ${chunk}`);
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  const lines = readline.createInterface({ input: child.stdout });
  const url = await withTimeout(
    new Promise((resolve, reject) => {
      lines.on("line", (line) => {
        if (line.startsWith("VEDIDED_TESTHOST ")) resolve(line.slice("VEDIDED_TESTHOST ".length).trim());
      });
      exited.then(({ code, signal }) =>
        reject(new Error(`vedided-testhost ended before serving (code ${code}, signal ${signal}): ${stderr}`)),
      );
    }),
    HOST_START_MS,
    "vedided-testhost start",
  );
  const parsed = new URL(url);
  const token = parsed.searchParams.get("token");

  async function control(op, body) {
    const res = await fetch(`${parsed.origin}/control/${op}`, {
      method: body === undefined && op === "calls" ? "GET" : "POST",
      headers: { "X-Vedided-Token": token, "Content-Type": "application/json" },
      body: op === "calls" ? undefined : JSON.stringify(body ?? {}),
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`control ${op}: ${answer.error ?? res.status}`);
    return answer;
  }

  return {
    url,
    origin: parsed.origin,
    token,
    tmp,
    dirs,
    libraryRoot: fs.realpathSync(dirs.library),
    dataDir: path.join(dirs.config, "Vedided"),
    control,
    calls: async () => (await control("calls")).calls,
    stderr: () => stderr,
    async stop() {
      child.stdin.end();
      child.kill("SIGTERM");
      const killer = setTimeout(() => child.kill("SIGKILL"), 3000);
      const result = await exited;
      clearTimeout(killer);
      return result;
    },
  };
}

// What a scenario gets.
function makeContext(host, context, page, bridgeLog, log) {
  return {
    host,
    context,
    page,
    fixtures,
    assert,
    log,
    // Every command call the page made: {cmd, args, envelope} (envelope once answered).
    bridgeLog,
    async open() {
      await page.goto(host.url, { waitUntil: "load" });
      await page.waitForFunction(() => typeof window.__VEDIDED__ === "object");
      return page;
    },
    // Calls a command through the page's bridge; {ok, value} or {ok:false, error, errorType}.
    invoke(cmd, args) {
      return page.evaluate(
        ([c, a]) =>
          window.__VEDIDED__.core.invoke(c, a).then(
            (value) => ({ ok: true, value }),
            (error) => ({
              ok: false,
              error: error instanceof Error ? error.message : error,
              errorType: error instanceof Error ? "Error" : typeof error,
            }),
          ),
        [cmd, args],
      );
    },
    // Waits until the page has made and received the answer of a call of `cmd`.
    async waitForCommand(cmd, timeout = STEP_MS) {
      return waitUntil(() => bridgeLog.find((e) => e.cmd === cmd && e.envelope), `an answered call of ${cmd}`, {
        timeout,
      }).catch((e) => {
        throw new Error(`${e.message}; calls: ${bridgeLog.map((e) => e.cmd).join(", ")}`);
      });
    },
  };
}

// One browser for the run, launched on first use and again after it went away; every scenario
// gets a fresh context of its own in it (its own storage, cache and permissions), which starts
// in a fraction of the time a new browser with a new profile takes. Scenarios running at the same
// time that ask together wait for the same launch.
let browser = null;
let launching = null;
async function sharedBrowser() {
  if (browser && browser.isConnected()) return browser;
  if (!launching) {
    launching = chromium
      .launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS })
      .then((b) => (browser = b))
      .finally(() => (launching = null));
  }
  return launching;
}

async function runScenario(binary, scenario, opts) {
  const notes = [];
  // Loopback fakes of online services the scenario asks for, started before the host so that
  // the host's service addresses can point at them.
  const services = scenario.services ? await scenario.services() : { env: {}, close: async () => {} };
  let host;
  try {
    host = await startHost(binary, scenario, opts, services.env);
  } catch (e) {
    await services.close();
    throw e;
  }
  let context;
  try {
    context = await (await sharedBrowser()).newContext();
    // Shorter than the scenario's limit, so that a stuck step names itself.
    context.setDefaultTimeout(STEP_MS);
    const bridgeLog = [];
    context.on("request", (req) => {
      if (req.method() !== "POST" || new URL(req.url()).pathname !== "/bridge/invoke") return;
      let body = {};
      try {
        body = JSON.parse(req.postData() ?? "{}");
      } catch {}
      const entry = { cmd: body.cmd, args: body.args, envelope: null };
      bridgeLog.push(entry);
      req
        .response()
        .then((res) => res && res.json())
        .then((env) => (entry.envelope = env ?? { ok: false, error: "no answer" }))
        .catch((e) => (entry.envelope = { ok: false, error: String(e) }));
    });
    const page = await context.newPage();
    if (opts.verbose) page.on("console", (m) => process.stderr.write(`  [${opts.name} page] ${m.text()}\n`));
    const t = makeContext(host, context, page, bridgeLog, (text) => notes.push(text));
    t.services = services;
    await withTimeout(
      Promise.resolve().then(() => scenario.default(t)),
      Math.max(scenario.timeoutMs ?? 0, SCENARIO_MS),
      "scenario",
    );
    return { notes };
  } catch (e) {
    e.hostStderr = host.stderr();
    throw e;
  } finally {
    if (context) await context.close().catch(() => {});
    await host.stop();
    await services.close();
    if (!opts.keep) fs.rmSync(host.tmp, { recursive: true, force: true });
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const binary = path.join(opts.build, "src", "host", "testhost", "vedided-testhost");
  const dir = path.join(here, "scenarios");
  let files = fs
    .readdirSync(dir)
    .filter((f) => f.endsWith(".mjs"))
    .sort()
    .map((f) => path.join(dir, f));
  if (opts.only.length > 0) {
    files = files.filter((f) => opts.only.some((o) => path.basename(f, ".mjs") === o || path.basename(f) === o));
  }
  let passed = 0;
  let failed = 0;
  if (!fs.existsSync(binary)) {
    console.log(`FAIL setup: ${binary} is missing (build the vedided-testhost target)`);
    failed = 1;
  } else if (files.length === 0) {
    console.log("FAIL setup: no scenario matched");
    failed = 1;
  }
  // Runs one scenario and prints its lines together once it has ended.
  async function run({ name, scenario }) {
    const started = Date.now();
    const lines = [];
    try {
      const { notes } = await runScenario(binary, scenario, { ...opts, name });
      passed++;
      lines.push(`PASS ${name} (${Date.now() - started} ms)`);
      for (const n of notes) lines.push(`     note: ${n}`);
    } catch (e) {
      failed++;
      lines.push(`FAIL ${name} (${Date.now() - started} ms): ${e && e.stack ? e.stack : e}`);
      if (e && e.hostStderr) lines.push(`     host stderr:\n${e.hostStderr.replace(/^/gm, "       ")}`);
    }
    console.log(lines.join("\n"));
  }
  const scenarios = [];
  for (const file of fs.existsSync(binary) ? files : []) {
    const name = path.basename(file, ".mjs");
    try {
      scenarios.push({ name, scenario: await import(pathToFileURL(file).href) });
    } catch (e) {
      failed++;
      console.log(`FAIL ${name} (not loaded): ${e && e.stack ? e.stack : e}`);
    }
  }
  // The scenarios that share the machine, --jobs at a time; then the serial ones, one by one.
  const shared = scenarios.filter((s) => !s.scenario.serial);
  let next = 0;
  const worker = async () => {
    while (next < shared.length) await run(shared[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(opts.jobs, shared.length) }, worker));
  for (const s of scenarios.filter((s) => s.scenario.serial)) await run(s);
  if (browser) await browser.close().catch(() => {});
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed > 0 ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAIL runner: ${e && e.stack ? e.stack : e}`);
  console.log("0 passed, 1 failed");
  process.exit(1);
});
