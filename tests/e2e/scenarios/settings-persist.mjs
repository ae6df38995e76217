// The settings saved in the dialog (library folder, start with the system, close button, AI
// lyrics) are stored and shown again after a reload; cancelling the dialog keeps the stored
// values; saving with the same folder closes the dialog without another scan.
import {
  callsOf,
  chooseLibraryFolder,
  closeFinishedScanPanel,
  confirmSettings,
  reloadLibrary,
  settingsDialog,
  waitForCall,
  waitForListTotal,
  waitForScan,
} from "./lib/library.mjs";

export const library = ["tags/tagged.mp3", "tags/tagged.opus"];

const AUTO_START = "开机时自动启动 Vedided";
const AI_LYRICS = "携带歌词内容";
const EXIT = "直接退出应用";
const TRAY = "最小化到系统托盘";

/** What the open settings dialog shows. */
async function shown(page) {
  const dialog = settingsDialog(page);
  return {
    libraryRoot: await dialog.getByTestId("settings-library-root").textContent(),
    autoStart: await dialog.getByRole("switch", { name: AUTO_START }).getAttribute("aria-checked"),
    aiIncludeLyrics: await dialog.getByRole("switch", { name: AI_LYRICS }).getAttribute("aria-checked"),
    exit: await dialog.getByRole("radio", { name: EXIT }).isChecked(),
    tray: await dialog.getByRole("radio", { name: TRAY }).isChecked(),
  };
}

async function openSettings(page) {
  await page.getByRole("button", { name: "设置曲库" }).click();
  await settingsDialog(page).waitFor();
}

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  const first = await waitForCall(t, "load_settings");
  assert.ok(!first.envelope.data.libraryRoot);

  // A fresh data folder: the defaults, then the user's choices.
  await chooseLibraryFolder(t);
  assert.deepEqual(await shown(page), {
    libraryRoot: host.libraryRoot,
    autoStart: "false",
    aiIncludeLyrics: "false",
    exit: true,
    tray: false,
  });
  const dialog = settingsDialog(page);
  await dialog.getByRole("switch", { name: AUTO_START }).click();
  await dialog.getByRole("switch", { name: AI_LYRICS }).click();
  await dialog.getByRole("radio", { name: TRAY }).check();
  const beforeSave = t.bridgeLog.length;
  await confirmSettings(t);
  const saved = await waitForCall(t, "save_settings", { after: beforeSave });
  assert.equal(saved.envelope.ok, true, `save_settings failed: ${saved.envelope.error}`);
  const chosen = {
    libraryRoot: host.libraryRoot,
    closeAction: "minimize_to_tray",
    aiIncludeLyrics: true,
    autoStart: true,
  };
  assert.deepEqual(saved.args, { next: chosen });
  const tracks = await waitForScan(t, beforeSave);
  await waitForListTotal(page, tracks.length);
  await closeFinishedScanPanel(page);

  // After a reload the stored settings come back; the library is there, so no dialog opens.
  let mark = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  const loaded = await waitForCall(t, "load_settings", { after: mark });
  assert.deepEqual(pick(loaded.envelope.data, chosen), chosen);
  assert.equal(await settingsDialog(page).count(), 0);
  await openSettings(page);
  const stored = { libraryRoot: host.libraryRoot, autoStart: "true", aiIncludeLyrics: "true", exit: false, tray: true };
  assert.deepEqual(await shown(page), stored);

  // Cancelled edits are dropped: the dialog opens with the stored values again.
  await dialog.getByRole("switch", { name: AI_LYRICS }).click();
  await dialog.getByRole("radio", { name: EXIT }).check();
  await dialog.getByRole("button", { name: "取消", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await openSettings(page);
  assert.deepEqual(await shown(page), stored);

  // Saved with the same folder: stored, the dialog closes, no scan follows.
  await dialog.getByRole("switch", { name: AI_LYRICS }).click();
  await dialog.getByRole("radio", { name: EXIT }).check();
  mark = t.bridgeLog.length;
  await confirmSettings(t);
  const resaved = await waitForCall(t, "save_settings", { after: mark });
  const changed = { ...chosen, closeAction: "exit", aiIncludeLyrics: false };
  assert.deepEqual(resaved.args, { next: changed });

  mark = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  const reloaded = await waitForCall(t, "load_settings", { after: mark });
  assert.deepEqual(pick(reloaded.envelope.data, changed), changed);
  await openSettings(page);
  assert.deepEqual(await shown(page), { ...stored, aiIncludeLyrics: "false", exit: true, tray: false });
  assert.equal(callsOf(t, "scan_library_v2_command").length, 1);
}

function pick(record, like) {
  return Object.fromEntries(Object.keys(like).map((k) => [k, record[k]]));
}
