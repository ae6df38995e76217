// A rule "format is flac -> Live" is written in the editor, previewed, saved and run over the
// library: the flac tracks get the tag, the toast counts the added tags, and after a reload the
// stored tag-state file holds the rule and the assignments and the sidebar counts them.
import {
  placeFiles,
  reloadLibrary,
  setUpLibrary,
  tagKey,
  waitForCall,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";
import { chooseOption, selectNamed, shownChoice } from "./lib/select.mjs";

export const library = [];

const FILES = [
  ["tags/tagged.flac", "tagged.flac"],
  ["tags/no_tag.flac", "lossless/no_tag.flac"],
  ["tags/tagged.mp3", "tagged.mp3"],
  ["tags/tagged.opus", "tagged.opus"],
];

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  const flac = tracks.filter((x) => (x.format ?? "").toLowerCase() === "flac");
  assert.ok(flac.length >= 2 && flac.length < tracks.length, JSON.stringify(tracks.map((x) => x.format)));
  const keys = [...new Set(flac.map(tagKey))];

  await page.getByRole("button", { name: "自动标签", exact: true }).click();
  const rules = page.getByRole("dialog", { name: "自动标签规则" });
  await rules.getByText("暂无规则").waitFor();
  await rules.getByRole("button", { name: "+ 新建规则" }).click();

  const editor = page.getByRole("dialog", { name: "新建规则" });
  // Saving without a name is refused with an alert.
  const alerted = new Promise((resolve) => page.once("dialog", (d) => (resolve(d.message()), d.dismiss())));
  await editor.getByRole("button", { name: "保存", exact: true }).click();
  assert.equal(await alerted, "请输入规则名称");
  await editor.getByLabel("规则名称").fill("无损");
  await chooseOption(selectNamed(editor, "字段"), "格式");
  assert.equal(await shownChoice(selectNamed(editor, "运算")), "包含");
  await chooseOption(selectNamed(editor, "运算"), "等于");
  await editor.getByLabel("值").fill("FLAC");
  await editor.getByRole("button", { name: "Live", exact: true }).click();

  await editor.getByRole("button", { name: "测试匹配" }).click();
  const preview = page.getByRole("dialog", { name: "匹配预览 - 无损" });
  await preview.getByText(`📊 统计：共找到 ${flac.length} 首匹配的歌曲`).waitFor();
  await preview.getByText('格式 等于 "FLAC"').first().waitFor();
  await preview.getByRole("button", { name: "关闭", exact: true }).click();
  await preview.waitFor({ state: "detached" });
  await editor.getByRole("button", { name: "保存", exact: true }).click();
  await editor.waitFor({ state: "detached" });

  const card = rules.getByRole("listitem", { name: "规则 无损" });
  await card.getByText('条件：格式 等于 "FLAC"').waitFor();
  await card.getByText("Live", { exact: true }).waitFor();

  await rules.getByRole("button", { name: "对所有歌曲执行规则" }).click();
  const runPreview = page.getByRole("dialog", { name: "批量执行预览" });
  await runPreview.getByText(`📊 统计：共 1 条启用的规则， 将为 ${flac.length} 首歌曲添加标签`).waitFor();
  await runPreview.getByText(`匹配 ${flac.length} 首歌曲`).waitFor();
  const mark = t.bridgeLog.length;
  // The toast shows for a few seconds only: recorded as it comes.
  await watchToasts(page);
  await runPreview.getByRole("button", { name: "确认执行" }).click();
  await waitForToast(page, `执行完成！已为歌曲添加 ${keys.length} 个标签`);
  await rules.waitFor({ state: "detached" });
  await page.getByRole("button", { name: `Live(${flac.length})` }).waitFor();

  const expected = Object.fromEntries(keys.map((k) => [k, ["version:live"]]));
  const write = await waitForCall(t, "write_tag_state", {
    after: mark,
    match: (e) => Object.keys(e.args.state.audioAssignments).length === keys.length,
  });
  assert.deepEqual(write.args.state.audioAssignments, expected);

  const before = t.bridgeLog.length;
  await reloadLibrary(t, tracks.length);
  const read = await waitForCall(t, "read_tag_state", { after: before });
  assert.deepEqual(read.envelope.data.audioAssignments, expected);
  const [rule] = read.envelope.data.autoTagRules;
  assert.equal(read.envelope.data.autoTagRules.length, 1);
  assert.match(rule.id, /^rule_\d+_[0-9a-z]{1,9}$/);
  assert.deepEqual(rule.actions, [{ type: "addTag", tagIds: ["version:live"] }]);
  assert.equal(rule.conditions[0].field, "format");
  assert.equal(rule.conditions[0].value, "FLAC");
  await page.getByRole("button", { name: `Live(${flac.length})` }).waitFor();
}
