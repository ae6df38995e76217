// The title bar's close button follows the stored close action: "minimize_to_tray" hides the
// window and keeps the application; "exit" lets the window close.
import { confirmSettings, settingsDialog, setUpLibrary, waitForCall } from "./lib/library.mjs";
import { waitUntil } from "./lib/wait.mjs";

export const library = ["tags/tagged.mp3"];

/** Clicks the title bar's close button and waits until the host has settled the close. */
async function closeWindow(t) {
  const { host, page } = t;
  await host.control("clear-calls");
  await page.getByRole("button", { name: "关闭", exact: true }).click();
  return waitUntil(async () => {
    const { calls, window } = await host.control("calls");
    const ops = calls.filter((c) => c.module === "window").map((c) => c.op);
    return (ops.includes("destroyed") || ops.includes("hide")) && { ops, window };
  }, "the host to hide or destroy the window");
}

async function chooseCloseAction(t, label) {
  const mark = t.bridgeLog.length;
  await t.page.getByRole("button", { name: "设置曲库" }).click();
  const dialog = settingsDialog(t.page);
  await dialog.getByRole("radio", { name: label }).check();
  await confirmSettings(t);
  const saved = await waitForCall(t, "save_settings", { after: mark });
  t.assert.equal(saved.envelope.ok, true, `save_settings failed: ${saved.envelope.error}`);
}

export default async function (t) {
  const { assert } = t;
  await setUpLibrary(t);

  await chooseCloseAction(t, "最小化到系统托盘");
  const hidden = await closeWindow(t);
  assert.deepEqual(hidden.ops, ["close", "hide"]);
  assert.equal(hidden.window.visible, false);

  await chooseCloseAction(t, "直接退出应用");
  const closed = await closeWindow(t);
  assert.deepEqual(closed.ops, ["close", "destroyed"]);
}
