// A CUE virtual track is a span of its album's file: its editor is read-only, and deleting,
// moving or batch-retagging it is refused with a toast before any command runs, so the album file
// stays where it is with its tags.
import fs from "node:fs";
import path from "node:path";
import { callsOf, placeFiles, row, setUpLibrary, waitForToast, watchToasts } from "./lib/library.mjs";

export const library = [];

async function rowMenu(page, trackId, item) {
  await row(page, trackId).click({ button: "right", position: { x: 200, y: 10 } });
  await page.getByRole("menuitem", { name: item, exact: true }).click();
}

export default async function (t) {
  const { assert, page, host } = t;
  // The fixture carries an embedded sheet of two tracks.
  placeFiles(t, [
    ["tags/tagged.flac", "album.flac"],
    ["tags/tagged.mp3", "B/other.mp3"],
  ]);
  const tracks = await setUpLibrary(t);
  await watchToasts(page);
  const virtual = tracks.find((x) => x.isVirtualTrack);
  assert.ok(virtual, "the album has virtual tracks");
  const album = path.join(host.libraryRoot, "album.flac");
  const before = fs.readFileSync(album);
  const mark = t.bridgeLog.length;

  // The editor shows the track's facts only.
  await rowMenu(page, virtual.id, "查看信息");
  const editor = page.getByRole("dialog", { name: "虚拟音轨信息" });
  await editor.getByText(`音轨 #${virtual.trackIndex + 1}`).waitFor();
  // An embedded sheet's path is the audio file's own.
  const cueCard = editor.getByRole("region", { name: "CUE 文件" });
  assert.equal(virtual.cueFilePath, virtual.sourceFilePath);
  await cueCard.getByText(virtual.cueFilePath, { exact: true }).waitFor();
  assert.equal(await editor.getByRole("button", { name: "保存" }).count(), 0);
  await editor.getByRole("button", { name: "关闭", exact: true }).click();
  await editor.waitFor({ state: "detached" });

  for (const [item, toast] of [
    ["删除文件", "虚拟音轨是整个音频文件的一部分，无法单独删除"],
    ["移动到目录", "虚拟音轨是整个音频文件的一部分，无法单独移动"],
  ]) {
    await rowMenu(page, virtual.id, item);
    await waitForToast(page, toast);
    assert.equal(await page.getByRole("dialog").count(), 0, `${item} opened a dialog`);
  }

  // Selected alone, it is neither moved nor retagged.
  await row(page, virtual.id).getByRole("checkbox", { name: "选择" }).check();
  await page.getByTitle("批量修改元数据").click();
  const meta = page.getByRole("dialog", { name: "批量修改元数据" });
  await meta.getByPlaceholder("留空表示不修改").first().fill("Someone");
  await meta.getByRole("button", { name: "确认修改", exact: true }).click();
  await waitForToast(page, "虚拟音轨是整个音频文件的一部分，无法批量修改元数据");
  await meta.getByRole("button", { name: "取消", exact: true }).click();

  await page.getByTitle("批量移动到目录").click();
  const move = page.getByRole("dialog", { name: "批量移动到目录" });
  await move
    .getByRole("treeitem")
    .filter({ has: page.getByText("B", { exact: true }) })
    .click();
  await move.getByRole("button", { name: "移动", exact: true }).click();
  await waitForToast(page, "移动完成：成功 0 首，失败 1 首");

  for (const cmd of ["delete_track_to_trash", "move_track_to_directory", "batch_update_metadata"]) {
    assert.equal(callsOf(t, cmd, mark).length, 0, `${cmd} was called`);
  }
  assert.ok(fs.readFileSync(album).equals(before), "the album file changed");
  await row(page, virtual.id).waitFor();
}
