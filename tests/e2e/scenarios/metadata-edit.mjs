// The metadata editor from a row's menu: a new title and file name are written into the file, the
// file (and its lyrics) take the new name on disk and the list shows the renamed track under its
// new id; a name that another file already has is refused, the file keeps its name and the list
// stays as it was.
import fs from "node:fs";
import path from "node:path";
import {
  openMetadataEditor,
  placeFiles,
  row,
  setUpLibrary,
  waitForCall,
  waitForListTotal,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";

export const library = [];

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, [
    ["tags/tagged.mp3", "A/one.mp3"],
    ["tags/tagged.ogg", "A/two.ogg"],
  ]);
  const root = host.libraryRoot;
  fs.writeFileSync(path.join(root, "A", "one.lrc"), "[00:00.00]one\n");
  const tracks = await setUpLibrary(t);
  await watchToasts(page);
  const one = tracks.find((x) => x.relPath === "A/one.mp3");
  const two = tracks.find((x) => x.relPath === "A/two.ogg");

  // A new title and a new name without extension: the file keeps its extension.
  let dialog = await openMetadataEditor(page, one.id);
  assert.equal(await dialog.getByLabel("文件名").inputValue(), "one.mp3");
  await dialog.getByLabel("标题").fill("新的标题");
  await dialog.getByLabel("文件名").fill("  renamed ");
  let mark = t.bridgeLog.length;
  await dialog.getByRole("button", { name: "保存", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  const saved = await waitForCall(t, "update_track_metadata", { after: mark });
  assert.equal(saved.envelope.ok, true, `save failed: ${saved.envelope.error}`);
  assert.equal(saved.args.title, "新的标题");
  assert.equal(saved.args.fileName, "renamed");
  assert.equal(saved.args.country, null);
  assert.equal(saved.envelope.data.relPath, "A/renamed.mp3");
  assert.equal(saved.envelope.data.title, "新的标题");
  await waitForToast(page, "已更新元数据");
  assert.ok(fs.existsSync(path.join(root, "A", "renamed.mp3")));
  assert.ok(fs.existsSync(path.join(root, "A", "renamed.lrc")));
  assert.ok(!fs.existsSync(path.join(root, "A", "one.mp3")));
  const renamed = saved.envelope.data;
  assert.notEqual(renamed.id, one.id);
  await row(page, renamed.id).filter({ hasText: "新的标题" }).waitFor();
  await row(page, one.id).waitFor({ state: "detached" });
  await waitForListTotal(page, 2);

  // The reopened editor shows the stored record.
  dialog = await openMetadataEditor(page, renamed.id);
  assert.equal(await dialog.getByLabel("标题").inputValue(), "新的标题");
  assert.equal(await dialog.getByLabel("文件名").inputValue(), "renamed.mp3");
  await dialog.getByRole("button", { name: "取消", exact: true }).click();
  await dialog.waitFor({ state: "detached" });

  // A taken name: refused, nothing renamed, the list unchanged.
  dialog = await openMetadataEditor(page, two.id);
  await dialog.getByLabel("标题").fill("不会保存");
  await dialog.getByLabel("文件名").fill("renamed.mp3");
  mark = t.bridgeLog.length;
  await dialog.getByRole("button", { name: "保存", exact: true }).click();
  const refused = await waitForCall(t, "update_track_metadata", { after: mark });
  assert.equal(refused.envelope.ok, false);
  assert.equal(refused.envelope.error, 'a file named "renamed.mp3" already exists');
  await waitForToast(page, 'a file named "renamed.mp3" already exists');
  // The editor opens again on what was typed, with the reason it was not saved.
  dialog = page.getByRole("dialog", { name: "歌曲信息 / 元数据" });
  await dialog.getByRole("alert").filter({ hasText: '保存失败：a file named "renamed.mp3" already exists' }).waitFor();
  assert.equal(await dialog.getByLabel("标题").inputValue(), "不会保存");
  assert.equal(await dialog.getByLabel("文件名").inputValue(), "renamed.mp3");
  assert.ok(fs.existsSync(path.join(root, "A", "two.ogg")));
  await row(page, two.id).waitFor();
  assert.ok(!(await row(page, two.id).textContent()).includes("不会保存"));
  await waitForListTotal(page, 2);
}
