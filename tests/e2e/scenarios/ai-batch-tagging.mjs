// The track list's "AI打标签" over 25 selected tracks: the web information comes from a loopback
// Discogs fake and the suggestions from a loopback AI fake, in two calls of 20 and 5 songs; the
// review dialog shows every song, its suggestions are edited and applied, the tag-state file
// holds the accepted tags and the rows show them again after a reload.
import {
  FILE_WRITING_COMMANDS,
  copiesOf,
  libraryFileBytes,
  placeFiles,
  reloadLibrary,
  row,
  setUpLibrary,
  tagKey,
  waitForCall,
  waitForListTotal,
  waitForToast,
  watchToasts,
} from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { chooseOption, selectNamed } from "./lib/select.mjs";

export const library = [];

const FILES = [
  ...copiesOf("tags/tagged.mp3", "同一首", 23),
  ["tags/tagged.opus", "其他/tagged.opus"],
  ["tags/tagged.ogg", "其他/tagged.ogg"],
];

/** The AI fake's suggestions by file: names that the vocabulary lacks are to be ignored. */
function suggestionsFor(filePath) {
  if (filePath.startsWith("同一首/")) return { "语言/地区": ["中文"], 情绪: ["平静"] };
  if (filePath.endsWith(".opus")) return { "语言/地区": ["英文", "火星文"], 风格X: ["流行"], 风格: ["Pop"] };
  return { 乐器: ["钢琴"] };
}

export async function services() {
  const ai = await startFake((req) => {
    if (req.method !== "POST" || req.url !== "/api/ai/tag") return undefined;
    const { songs } = JSON.parse(req.body);
    const answer = songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: suggestionsFor(s.filePath) }));
    // An id the batch did not send is dropped by the page.
    answer.push({ id: "not-sent", filePath: "x.mp3", tags: { 情绪: ["悲伤"] } });
    return { json: { songs: answer } };
  });
  const discogs = await startFake((req) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/database/search") return undefined;
    const q = url.searchParams.get("q") ?? "";
    return { json: { results: [{ title: q, year: "2001", country: "CN" }] } };
  });
  return {
    env: { VEDIDED_AI_SERVICE_URL: ai.url, VEDIDED_DISCOGS_URL: discogs.url },
    ai,
    discogs,
    close: async () => {
      await ai.close();
      await discogs.close();
    },
  };
}

function canonical(assignments) {
  return JSON.stringify(Object.entries(assignments).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, FILES);
  const tracks = await setUpLibrary(t);
  assert.equal(tracks.length, 25);
  const copies = tracks.filter((x) => x.relPath.startsWith("同一首/"));
  const opus = tracks.find((x) => x.relPath.endsWith(".opus"));
  const ogg = tracks.find((x) => x.relPath.endsWith(".ogg"));
  assert.equal(new Set([tagKey(copies[0]), tagKey(opus), tagKey(ogg)]).size, 3);

  // Every track selected on one page of 50.
  await chooseOption(selectNamed(page, "每页条数"), "50");
  await waitForListTotal(page, 25, 25);
  await page.getByLabel("Select all").check();
  await watchToasts(page);
  const mark = t.bridgeLog.length;
  await page.getByTitle("AI批量打标签").click();

  const dialog = page.getByRole("dialog", { name: "AI批量打标签" });
  await dialog.waitFor();
  await waitForToast(page, "正在处理第 1/2 批...");
  await waitForToast(page, "正在处理第 2/2 批...");

  // Two calls of 20 and 5 songs, each with the enabled groups and the web information found.
  const calls = t.services.ai.requests.filter((r) => r.url === "/api/ai/tag").map((r) => JSON.parse(r.body));
  assert.deepEqual(
    calls.map((c) => c.songs.length),
    [20, 5],
  );
  const sent = calls.flatMap((c) => c.songs);
  assert.deepEqual(sent.map((s) => s.id).sort(), tracks.map((x) => x.id).sort());
  assert.ok(calls[0].tags.some((g) => g.groupName === "语言/地区" && g.tags.includes("中文")));
  assert.deepEqual(calls[0].examples, []);
  for (const s of sent) {
    if (s.title) assert.match(s.webInfo, /发行年份: 2001/, `web information of ${s.filePath}`);
  }
  // No track has tags yet, so the page sends no existing tags.
  const pageCalls = t.bridgeLog.slice(mark).filter((e) => e.cmd === "call_ai_tagging");
  assert.equal(pageCalls.length, 2);
  for (const c of pageCalls) for (const s of c.args.request.songs) assert.equal("existingTags" in s, false);
  const searches = t.services.discogs.requests.filter((r) => r.url.startsWith("/database/search"));
  assert.equal(searches.length, sent.filter((s) => s.title).length);

  // The review: all 25 chosen; unknown names dropped.
  await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 25 / 25 首" }).waitFor();
  await dialog.getByText("🤖 AI已为 25 首歌曲推荐标签，请核对后采纳（可编辑标签，可勾选歌曲应用标签）").waitFor();
  const rowIndex = (id) => sent.findIndex((s) => s.id === id);
  async function reviewRow(id) {
    await dialog
      .getByTestId("ai-review-rows")
      .evaluate((el, top) => (el.scrollTop = top), Math.max(0, rowIndex(id) * 64 - 64));
    const r = dialog.locator(`[data-ai-row="${id}"]`);
    await r.waitFor();
    return r;
  }
  const opusRow = await reviewRow(opus.id);
  assert.deepEqual(await opusRow.getByTestId("ai-suggested-tags").locator(":scope > span").allTextContents(), ["英文"]);
  // 英文 replaced by 粤语 through the picker.
  await opusRow.getByTitle("删除").click();
  await opusRow.getByText("无推荐").waitFor();
  await opusRow.getByRole("button", { name: "添加" }).click();
  const picker = page.getByRole("dialog", { name: "选择标签" });
  await picker.getByRole("button", { name: "粤语", exact: true }).click();
  await page.keyboard.press("Escape");
  await picker.waitFor({ state: "detached" });
  await opusRow.getByTestId("ai-suggested-tags").getByText("粤语").waitFor();
  // The ogg's suggestion is left out.
  const oggRow = await reviewRow(ogg.id);
  await oggRow.getByLabel("选择").uncheck();
  await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 24 / 25 首" }).waitFor();

  const applyMark = t.bridgeLog.length;
  const files = libraryFileBytes(t);
  await dialog.getByRole("button", { name: "确认应用" }).click();
  await waitForToast(page, "已为 24 首歌曲添加标签");
  await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 0 / 25 首" }).waitFor();
  assert.equal(await dialog.getByRole("button", { name: "确认应用" }).isDisabled(), true);
  await dialog.getByRole("button", { name: "取消" }).click();
  await dialog.waitFor({ state: "detached" });

  // The native reply lists the groups in key order: 情绪 before 语言/地区.
  const expected = {
    [tagKey(copies[0])]: ["mood:calm", "language:chinese"],
    [tagKey(opus)]: ["language:cantonese"],
  };
  const write = await waitForCall(t, "write_tag_state", {
    after: applyMark,
    match: (e) => canonical(e.args.state.audioAssignments) === canonical(expected),
  }).catch((e) => {
    const last = t.bridgeLog.filter((x) => x.cmd === "write_tag_state").at(-1);
    throw new Error(`${e.message}; last written: ${JSON.stringify(last?.args.state.audioAssignments)}`);
  });
  assert.equal(write.envelope.ok, true, `write_tag_state failed: ${write.envelope.error}`);
  // Accepted tags go to the tag state only: no audio file is written.
  assert.deepEqual(
    t.bridgeLog
      .slice(applyMark)
      .filter((e) => FILE_WRITING_COMMANDS.includes(e.cmd))
      .map((e) => e.cmd),
    [],
  );
  assert.deepEqual(libraryFileBytes(t), files);
  // The selection is emptied after applying.
  assert.equal(await page.getByLabel("Select all").isChecked(), false);

  // Still there after a reload.
  const reloadMark = t.bridgeLog.length;
  await reloadLibrary(t, 25);
  const read = await waitForCall(t, "read_tag_state", { after: reloadMark });
  assert.equal(canonical(read.envelope.data.audioAssignments), canonical(expected));
  await chooseOption(selectNamed(page, "每页条数"), "50");
  await waitForListTotal(page, 25, 25);
  for (const copy of copies) {
    await row(page, copy.id).getByRole("button", { name: "中文", exact: true }).waitFor();
    await row(page, copy.id).getByRole("button", { name: "平静", exact: true }).waitFor();
  }
  await row(page, opus.id).getByRole("button", { name: "粤语", exact: true }).waitFor();
  assert.equal(await row(page, ogg.id).getByRole("button", { name: "钢琴", exact: true }).count(), 0);
}
