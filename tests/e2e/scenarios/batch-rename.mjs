// The batch rename view renames 40 copies of one tagged file after "{artist} - {title}": the
// preview lists them as renamable, the run shows its progress, a taken name gets a number, the
// files on disk and the track list follow, and the names survive a reload.
import fs from "node:fs";
import path from "node:path";
import { copiesOf, placeFiles, reloadLibrary, setUpLibrary, shownIds, waitForListTotal } from "./lib/library.mjs";
import { SCAN_MS } from "./lib/wait.mjs";

export const library = [];

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, copiesOf("tags/tagged.mp3", "many", 40));
  const tracks = await setUpLibrary(t);
  assert.equal(tracks.length, 40);

  await page.getByText("批量重命名", { exact: true }).click();
  const view = page.getByRole("dialog", { name: "批量重命名" });
  await view.getByText("示例：示例歌手 - 示例歌曲.mp3").waitFor();
  await view.getByRole("button", { name: "下一步：预览确认 →" }).click();
  await view.getByRole("tab", { name: "🔄 可重命名 (40)" }).waitFor();
  assert.match(await view.locator("[data-rename-id]").first().textContent(), /→周杰伦 - 你好世界\.mp3/);

  // Record every progress text the strip shows while the run goes on.
  await page.evaluate(() => {
    window.__progress = [];
    new MutationObserver(() => {
      const strip = document.querySelector('[data-testid="rename-progress"]');
      const text = strip?.textContent ?? "";
      if (text && window.__progress.at(-1) !== text) window.__progress.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await view.getByRole("button", { name: "确认重命名 (40首)" }).click();
  await page.getByRole("dialog", { name: "⚠️ 确认批量重命名" }).getByRole("button", { name: "确认执行" }).click();
  await view.getByText("✅ 重命名成功：1 首").waitFor({ timeout: SCAN_MS });
  await view.getByText("⚠️ 成功但有冲突（自动加序号）：39 首").waitFor();
  const seen = await page.evaluate(() => window.__progress);
  assert.ok(seen.length > 0 && seen.every((s) => /^\d+\/40$/.test(s)), JSON.stringify(seen));

  const names = fs.readdirSync(path.join(host.libraryRoot, "many")).sort();
  const expected = [
    "周杰伦 - 你好世界.mp3",
    ...Array.from({ length: 39 }, (_, i) => `周杰伦 - 你好世界 (${i + 2}).mp3`),
  ];
  assert.deepEqual(names, expected.sort());

  await view.getByRole("button", { name: "完成，返回曲库" }).click();
  await view.waitFor({ state: "detached" });
  // The list holds the renamed records once each (the old ones left), here and after a reload.
  await waitForListTotal(page, 40);
  const ids = new Set(await shownIds(page));
  assert.equal(tracks.filter((x) => ids.has(x.id)).length, 0, "an old record is still listed");
  const mark = t.bridgeLog.length;
  await reloadLibrary(t, 40);
  const cache = t.bridgeLog.slice(mark).find((e) => e.cmd === "load_library_cache");
  const stored = cache.envelope.data.tracks.map((x) => x.relPath).sort();
  assert.deepEqual(stored, expected.map((n) => `many/${n}`).sort());
}
