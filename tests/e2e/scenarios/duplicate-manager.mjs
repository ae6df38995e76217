// The duplicate manager against the real duplicate check: a byte-identical copy is a certain
// duplicate, an MP3 and a FLAC of one recording a possible one. The possible group is ignored,
// restored and found again; then the MP3 is deleted to the trash with its lyric file, its tag
// moves to the FLAC's key in the stored tag state and stays there after the page's next write.
import fs from "node:fs";
import path from "node:path";
import { placeFiles, row, setUpLibrary, tagKey, waitForCall, waitForListTotal } from "./lib/library.mjs";
import { waitInPage } from "./lib/wait.mjs";

export const library = [];

const FILES = [
  ["tags/tagged.mp3", "A/same.mp3"],
  ["tags/tagged.mp3", "B/same.mp3"],
  ["duplicates/recording/a.mp3", "song/a.mp3"],
  ["duplicates/recording/b.flac", "song/b.flac"],
];

function summary(page, text) {
  return page.getByTestId("duplicate-summary").getByText(text, { exact: true }).waitFor();
}

async function tagRow(page, trackId, name) {
  await row(page, trackId).getByRole("button", { name: "添加或编辑标签" }).click();
  const picker = page.getByRole("dialog", { name: "标签选择" });
  await picker.waitFor();
  await picker.getByRole("button", { name, exact: true }).click();
  await page.getByRole("heading", { name: "音乐列表" }).click();
  await picker.waitFor({ state: "detached" });
}

export default async function (t) {
  const { assert, page, host } = t;
  placeFiles(t, FILES);
  const root = host.libraryRoot;
  fs.writeFileSync(path.join(root, "song", "a.lrc"), "[00:00.00]blue sky\n");
  const tracks = await setUpLibrary(t);
  assert.equal(tracks.length, 4);
  const byPath = (rel) => tracks.find((x) => x.relPath === rel);
  const mp3 = byPath("song/a.mp3");
  const flac = byPath("song/b.flac");
  assert.notEqual(tagKey(mp3), tagKey(flac));

  let mark = t.bridgeLog.length;
  await tagRow(page, mp3.id, "中文");
  await waitForCall(t, "write_tag_state", {
    after: mark,
    match: (e) => JSON.stringify(e.args.state.audioAssignments[tagKey(mp3)]) === '["language:chinese"]',
  });

  // The check: one certain and one possible group.
  await page.getByRole("button", { name: "音乐去重" }).click();
  const dialog = page.getByRole("dialog", { name: "音乐去重" });
  await dialog.getByRole("button", { name: "开始检测" }).click();
  await summary(page, "一定重复 1 组 · 可能重复 1 组 · 已忽略 0 组");
  const certainRows = dialog.getByTestId("duplicate-row");
  assert.equal(await certainRows.count(), 2);
  assert.match(await certainRows.first().innerText(), /\[推荐保留：音质、大小、元数据无优势，随机保留\]/);
  assert.match(await certainRows.nth(1).innerText(), /重复理由：与"same\.mp3": 文件指纹相同/);

  // Folded into the small card and back.
  await dialog.getByRole("button", { name: "最小化" }).click();
  await dialog.waitFor({ state: "hidden" });
  const card = page.getByTestId("duplicate-card");
  assert.match(await card.innerText(), /一定重复: 1 组\s+可能重复: 1 组\s+已忽略: 0 组/);
  await card.getByRole("button", { name: "恢复" }).click();
  await card.waitFor({ state: "detached" });
  await dialog.waitFor();

  await dialog.getByRole("tab", { name: /可能重复/ }).click();
  const rows = dialog.getByTestId("duplicate-row");
  assert.deepEqual(await rows.evaluateAll((rs) => rs.map((r) => r.dataset.absPath)), [flac.absPath, mp3.absPath]);
  assert.match(await rows.first().innerText(), /\[推荐保留：无损音质\]/);
  assert.match(await rows.nth(1).innerText(), /1 标签/);

  // A short preview of the MP3 through the media server; its button pauses it.
  await rows.nth(1).getByRole("button", { name: "播放", exact: true }).click();
  const previewAudio = dialog.getByTestId("duplicate-preview").locator("audio");
  await waitInPage(
    page,
    "the duplicate preview to play",
    () => document.querySelector('[data-testid="duplicate-preview"] audio').currentTime > 0,
  );
  const base = await page.locator("[data-media-base-url]").getAttribute("data-media-base-url");
  const src = await previewAudio.getAttribute("src");
  assert.equal(src, `${base.endsWith("/") ? base : base + "/"}music?path=${encodeURIComponent(mp3.absPath)}`);
  await dialog.getByTestId("duplicate-preview").getByRole("button", { name: "暂停" }).click();
  assert.equal(await previewAudio.evaluate((a) => a.paused), true);

  // Ignored, listed in the ignored tab, restored, found again by the next check.
  mark = t.bridgeLog.length;
  await dialog.getByText("忽略此重复", { exact: true }).click();
  const ignored = await waitForCall(t, "ignore_duplicate_group", { after: mark });
  assert.equal(ignored.envelope.ok, true, `ignore failed: ${ignored.envelope.error}`);
  assert.deepEqual(ignored.args.filePaths, [mp3.absPath, flac.absPath]);
  await summary(page, "一定重复 1 组 · 可能重复 0 组 · 已忽略 1 组");
  const stored = JSON.parse(fs.readFileSync(path.join(root, "_data", "ignored_duplicates.json"), "utf8"));
  assert.deepEqual(
    stored.items.map((i) => i.groupId),
    [ignored.args.groupId],
  );
  await dialog.getByRole("tab", { name: /已忽略/ }).click();
  const ignoredCard = dialog.getByTestId("ignored-group");
  assert.match(await ignoredCard.innerText(), /歌曲信息相同[\s\S]*2 个文件/);
  await ignoredCard.getByText("取消忽略", { exact: true }).click();
  await dialog.getByText("暂无忽略的重复", { exact: true }).waitFor();
  await dialog.getByRole("button", { name: "重新扫描" }).click();
  await summary(page, "一定重复 1 组 · 可能重复 1 组 · 已忽略 0 组");

  // The MP3 to the trash; its tag follows the kept FLAC.
  await dialog.getByRole("tab", { name: /可能重复/ }).click();
  await dialog.getByRole("button", { name: "勾选推荐删除" }).click();
  await summary(page, "一定重复 1 组 · 可能重复 1 组 · 已忽略 0 组(将删除 1 个文件)");
  await dialog.getByRole("button", { name: "删除选中音乐 (1)" }).click();
  const ask = page.getByRole("dialog", { name: "确认删除" });
  assert.match(await ask.innerText(), /将删除 可能重复 中的以下 1 个文件（含同名歌词文件）：/);
  mark = t.bridgeLog.length;
  await ask.getByRole("button", { name: "确认删除" }).click();
  const deleted = await waitForCall(t, "batch_delete_tracks", { after: mark });
  assert.equal(deleted.envelope.ok, true, `delete failed: ${deleted.envelope.error}`);
  assert.deepEqual(deleted.args.mergeTagsFor, { [mp3.absPath]: tagKey(flac) });
  const trash = path.join(host.dirs.data, "Trash", "files");
  assert.ok(fs.existsSync(path.join(trash, "a.mp3")));
  assert.ok(fs.existsSync(path.join(trash, "a.lrc")));
  assert.ok(!fs.existsSync(mp3.absPath));
  await ask.waitFor({ state: "detached" });
  await dialog.getByText("未发现可能重复的音乐", { exact: true }).waitFor();
  await waitForCall(t, "scan_library_v2_command", { after: mark });
  await waitForListTotal(page, 3);

  // The page's next write keeps the merge: the tag is the FLAC's only.
  const moved = { [tagKey(flac)]: ["language:chinese"] };
  await waitForCall(t, "write_tag_state", {
    after: mark,
    match: (e) => JSON.stringify(e.args.state.audioAssignments) === JSON.stringify(moved),
  });
  const doc = await t.invoke("read_tag_state", { libraryRoot: root });
  assert.equal(doc.ok, true, `read_tag_state failed: ${doc.error}`);
  assert.deepEqual(doc.value.audioAssignments, moved);

  await dialog.getByRole("button", { name: "关闭" }).click();
  await dialog.waitFor({ state: "detached" });
}
