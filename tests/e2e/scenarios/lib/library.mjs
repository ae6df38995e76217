// Steps the library scenarios share: filling the library folder, the first-start settings dialog,
// waiting for a scan's answer and for the list to show it, the scan panel, toasts, confirmation
// boxes, and holding the page's scan call back so that a run stays pending as long as a test needs.
// Every wait is for a state (an answered call, a text, an element), never for a time.
import fs from "node:fs";
import path from "node:path";
import { SCAN_MS, STEP_MS, waitInPage, waitUntil } from "./wait.mjs";

// ---------------------------------------------------------------------------------------------
// The library folder

/** Copies fixtures into the library: `entries` are [path under tests/fixtures, path in the library]. */
export function placeFiles(t, entries) {
  for (const [fixture, target] of entries) {
    const to = path.join(t.host.libraryRoot, target);
    fs.mkdirSync(path.dirname(to), { recursive: true });
    fs.copyFileSync(path.join(t.fixtures, fixture), to);
  }
}

/**
 * The bytes of every file of the library outside `_data`, by path under the root; compare two
 * with `assert.deepEqual` to check that nothing wrote the library's audio (or lyric) files.
 */
export function libraryFileBytes(t) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      const rel = path.relative(t.host.libraryRoot, full);
      if (entry.isDirectory()) {
        if (rel !== "_data") walk(full);
      } else {
        out[rel] = fs.readFileSync(full).toString("base64");
      }
    }
  };
  walk(t.host.libraryRoot);
  return out;
}

/** The commands that write into the library's audio files. */
export const FILE_WRITING_COMMANDS = ["update_track_metadata", "batch_update_metadata", "apply_cover_art"];

/** `n` entries copying one fixture to `${dir}/${stem}-1.ext` ... `${dir}/${stem}-n.ext`. */
export function copiesOf(fixture, dir, n, stem = "copy") {
  const ext = path.extname(fixture);
  return Array.from({ length: n }, (_, i) => [fixture, `${dir}/${stem}-${i + 1}${ext}`]);
}

/** The key a track's tags and story are filed under. */
export function tagKey(track) {
  return track.acoustId || track.id;
}

// ---------------------------------------------------------------------------------------------
// Command calls the page made

/**
 * Waits for an answered call of `cmd` among the calls made since `after` (an index into
 * t.bridgeLog, taken before the action that causes the call) whose entry satisfies `match`. On
 * a timeout the error lists the calls seen, with what `describe` tells of each call of `cmd`.
 */
export async function waitForCall(
  t,
  cmd,
  { after = 0, match = () => true, timeout = STEP_MS, describe = (e) => JSON.stringify(e.args).slice(0, 600) } = {},
) {
  return waitUntil(
    () => t.bridgeLog.slice(after).find((e) => e.cmd === cmd && e.envelope && match(e)),
    `an answered ${cmd} call that matches, since call #${after}`,
    { timeout },
  ).catch((e) => {
    const since = t.bridgeLog.slice(after);
    const seen = since.map((e) => e.cmd);
    // What the calls of this command carried, cut short, so that a mismatch shows its cause.
    const args = since
      .filter((e) => e.cmd === cmd)
      .map((e) => `${describe(e)} -> ${e.envelope ? (e.envelope.ok ? "ok" : e.envelope.error) : "unanswered"}`);
    throw new Error(
      `${e.message}; calls: ${seen.join(", ")}${args.length ? `; ${cmd} args: ${args.join(" | ")}` : ""}`,
    );
  });
}

/** The calls of `cmd` made since `after`, answered or not. */
export function callsOf(t, cmd, after = 0) {
  return t.bridgeLog.slice(after).filter((e) => e.cmd === cmd);
}

/** Waits for the answer of a scan call made since `after`; fails on an error reply. Its tracks. */
export async function waitForScan(t, after = 0) {
  const scan = await waitForCall(t, "scan_library_v2_command", { after, timeout: SCAN_MS });
  t.assert.equal(scan.envelope.ok, true, `the scan failed: ${scan.envelope.error}`);
  return scan.envelope.data.tracks;
}

// ---------------------------------------------------------------------------------------------
// The list

/** Waits until the pager shows `n` tracks in all (and, when `shown` is given, that many rows). */
export async function waitForListTotal(page, n, shown) {
  await waitInPage(
    page,
    `the pager to count ${n} tracks${shown === undefined ? "" : ` and ${shown} rows`}`,
    ([n, shown]) => {
      const nav = document.querySelector('nav[aria-label="分页"]');
      const m = nav && /共 (\d+) 条/.exec(nav.textContent ?? "");
      const rows = document.querySelectorAll("[data-track-id]").length;
      return (m ? Number(m[1]) : 0) === n && (shown === undefined || rows === shown);
    },
    [n, shown],
    {
      detail: () =>
        page.evaluate(() => {
          const nav = document.querySelector('nav[aria-label="分页"]');
          return `the pager reads "${nav?.textContent ?? "(none)"}", ${document.querySelectorAll("[data-track-id]").length} rows`;
        }),
    },
  );
}

/** The track ids of the rows shown, top to bottom. */
export function shownIds(page) {
  return page.$$eval("[data-track-id]", (rows) => rows.map((r) => r.getAttribute("data-track-id")));
}

export function row(page, trackId) {
  return page.locator(`[data-track-id="${trackId}"]`);
}

/**
 * Ticks the rows of `trackIds` and writes `artist` into them through the batch metadata dialog;
 * the answered batch_update_metadata call.
 */
export async function batchEditArtist(t, trackIds, artist) {
  for (const id of trackIds) await row(t.page, id).getByRole("checkbox", { name: "选择" }).check();
  await t.page.getByTitle("批量修改元数据").click();
  const meta = t.page.getByRole("dialog", { name: "批量修改元数据" });
  await meta.getByPlaceholder("留空表示不修改").first().fill(artist);
  const before = t.bridgeLog.length;
  await meta.getByRole("button", { name: "确认修改", exact: true }).click();
  const batch = await waitForCall(t, "batch_update_metadata", { after: before });
  t.assert.equal(batch.envelope.ok, true, `batch edit failed: ${batch.envelope.error}`);
  return batch;
}

/** Opens the metadata editor of a row from its menu; the dialog once shown. */
export async function openMetadataEditor(page, trackId) {
  await row(page, trackId).click({ button: "right", position: { x: 200, y: 10 } });
  await page.getByRole("menuitem", { name: "查看信息", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
  await dialog.waitFor();
  return dialog;
}

// ---------------------------------------------------------------------------------------------
// Settings and the first start

export function settingsDialog(page) {
  return page.getByRole("dialog").filter({ has: page.getByTestId("settings-library-root") });
}

/** In the open settings dialog: picks the library folder through the (test-answered) picker. */
export async function chooseLibraryFolder(t, folder = t.host.libraryRoot) {
  const dialog = settingsDialog(t.page);
  await dialog.waitFor();
  await t.host.control("folder", { path: folder });
  await dialog.getByRole("button", { name: "选择目录", exact: true }).click();
  await dialog.getByTestId("settings-library-root").filter({ hasText: folder }).waitFor();
}

/** Saves the open settings dialog and waits for it to close. */
export async function confirmSettings(t) {
  const dialog = settingsDialog(t.page);
  await dialog.getByRole("button", { name: "确定", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

/**
 * First start with the library folder prepared: chooses it in the settings dialog, saves, waits
 * for the scan's answer, for the list to show all its tracks and for the finished scan panel,
 * which it closes. The scan's tracks.
 */
export async function setUpLibrary(t) {
  await t.open();
  const mark = t.bridgeLog.length;
  await chooseLibraryFolder(t);
  await confirmSettings(t);
  const tracks = await waitForScan(t, mark);
  await waitForListTotal(t.page, tracks.length);
  await closeFinishedScanPanel(t.page);
  return tracks;
}

/** After a reload: waits for the library's tracks to be listed again from the stored cache. */
export async function reloadLibrary(t, total) {
  const mark = t.bridgeLog.length;
  await t.page.reload({ waitUntil: "load" });
  await waitForCall(t, "load_library_cache", { after: mark });
  await waitForListTotal(t.page, total);
}

/** Stores the colour theme `theme` and reloads the page with it and the library of `total` tracks. */
export async function reloadInTheme(t, theme, total) {
  await t.page.evaluate((theme) => localStorage.setItem("qim.theme", theme), theme);
  await reloadLibrary(t, total);
}

// ---------------------------------------------------------------------------------------------
// The scan panel

export function scanPanel(page) {
  return page.getByRole("dialog", { name: "扫描曲库" });
}

export function scanCard(page) {
  return page.getByTestId("scan-card");
}

/** The status ("pending", "running", "completed") of each of the panel's five steps, in order. */
export function scanSteps(page) {
  return scanPanel(page)
    .locator("[data-testid^='scan-step-']")
    .evaluateAll((items) =>
      items.map((li) => [li.getAttribute("data-testid").slice(10), li.getAttribute("data-status")]),
    );
}

/** Waits until the panel's steps have the given statuses: {stepId: status}. */
export async function waitForSteps(page, wanted) {
  for (const [id, status] of Object.entries(wanted)) {
    await scanPanel(page).locator(`[data-testid="scan-step-${id}"][data-status="${status}"]`).waitFor();
  }
}

/** Waits for the panel of a finished scan, closes it with its button and waits for it to go. */
export async function closeFinishedScanPanel(page) {
  const panel = scanPanel(page);
  await panel.locator('[data-testid="scan-step-complete"][data-status="completed"]').waitFor();
  await panel.getByRole("button", { name: "确定", exact: true }).click();
  await panel.waitFor({ state: "detached" });
}

/** Sends a `scan_detail_progress` event as the native scan does. */
export function emitScanProgress(host, { phase, current = 0, total = 0, path = null, message = null }) {
  return host.control("emit", {
    event: "scan_detail_progress",
    payload: { current, message, path, phase, timestamp: Date.now(), total },
  });
}

/**
 * Holds the page's next call of `cmd` in the browser. Without `answered` the call waits there
 * until release() lets it go on to the host; with it the host gets the call at once and answers,
 * and the answer is held back from the page until release(). `request` resolves with the call's
 * arguments once the page has made it, `answered` once the host has answered a held answer.
 * With `after` (a promise) only a call made once it has resolved is held.
 */
export async function holdNextCall(page, cmd, { answered = false, after = null } = {}) {
  let armed = after === null;
  after?.then(() => (armed = true));
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let arrived;
  const request = new Promise((resolve) => (arrived = resolve));
  let hostAnswered;
  const answer = new Promise((resolve) => (hostAnswered = resolve));
  let taken = false;
  const handler = async (route) => {
    let body = {};
    try {
      body = JSON.parse(route.request().postData() ?? "{}");
    } catch {}
    if (taken || !armed || body.cmd !== cmd) return route.fallback();
    // Only the first call is held; the route stays (removing it would let the held call go).
    taken = true;
    arrived(body.args);
    try {
      if (answered) {
        const response = await route.fetch();
        hostAnswered();
        await released;
        await route.fulfill({ response });
      } else {
        await released;
        await route.continue();
      }
    } catch {
      // The page went away meanwhile.
    }
  };
  await page.route((url) => url.pathname === "/bridge/invoke", handler);
  return { request, answered: answer, release: () => release() };
}

/** holdNextCall for the page's next scan: a run that stays pending until release(). */
export function holdNextScan(page, options) {
  return holdNextCall(page, "scan_library_v2_command", options);
}

// ---------------------------------------------------------------------------------------------
// Toasts and confirmation boxes

/** Starts recording every toast text the page shows (call again after a reload). */
export function watchToasts(page) {
  return page.evaluate(() => {
    window.__toasts = [];
    const seen = () => {
      for (const el of document.querySelectorAll('[role="status"]')) {
        const text = el.textContent ?? "";
        if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
      }
    };
    new MutationObserver(seen).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

/** Waits until the page has shown the toast `text` (recorded since watchToasts). */
export async function waitForToast(page, text) {
  await waitInPage(page, `the toast "${text}"`, (text) => (window.__toasts ?? []).includes(text), text, {
    detail: async () => `toasts shown: ${JSON.stringify(await toastsShown(page))}`,
  });
}

export function toastsShown(page) {
  return page.evaluate(() => window.__toasts ?? []);
}

/**
 * Answers the page's next window.confirm box with `accept`; resolves with the box's text once
 * it has been answered.
 */
export function answerNextConfirm(page, accept) {
  return new Promise((resolve) => {
    page.once("dialog", async (dialog) => {
      const text = dialog.message();
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      resolve(text);
    });
  });
}
