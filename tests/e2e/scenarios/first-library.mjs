// First start: the settings dialog opens without a library, the folder comes from the folder
// picker, saving it scans the library, the tracks are listed, and after a reload the library is
// loaded again without asking; a search narrows the list.
export const library = ["tags/tagged.mp3", "tags/tagged.flac", "tags/tagged.ogg", "tags/tagged.wav"];

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();

  await host.control("folder", { path: host.libraryRoot });
  await dialog.getByText("选择目录", { exact: true }).click();
  await page.getByTestId("settings-library-root").filter({ hasText: host.libraryRoot }).waitFor();
  await page.getByText("确定", { exact: true }).click();

  // Every file is listed; the FLAC file's embedded CUE sheet adds its virtual tracks.
  // Checkpoints list tracks while the scan runs, so count only once its reply has been handled
  // and the list has stopped changing.
  const rows = page.locator("[data-track-id]");
  await t.waitForCommand("scan_library_v2_command", 30_000);
  await page.waitForFunction((n) => document.querySelectorAll("[data-track-id]").length >= n, library.length);
  let listed = await rows.count();
  for (let still = 0; still < 5; ) {
    await page.waitForTimeout(100);
    const now = await rows.count();
    still = now === listed ? still + 1 : 0;
    listed = now;
  }
  const scans = t.bridgeLog.filter((c) => c.cmd === "scan_library_v2_command");
  assert.equal(scans.length, 1);
  assert.equal(scans[0].args.libraryRoot, host.libraryRoot);

  await page.reload({ waitUntil: "load" });
  await page.waitForFunction((n) => document.querySelectorAll("[data-track-id]").length === n, listed);
  assert.equal(await page.getByRole("dialog").count(), 0);

  // Searching narrows the list to the matching track: the second track of the FLAC's CUE sheet.
  await page.getByPlaceholder("搜索...").fill("第二首");
  await page.waitForFunction(() => document.querySelectorAll("[data-track-id]").length === 1);
  await page.getByPlaceholder("搜索...").fill("");
  await page.waitForFunction((n) => document.querySelectorAll("[data-track-id]").length === n, listed);
}
