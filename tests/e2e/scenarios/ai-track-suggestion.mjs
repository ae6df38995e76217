// The player view's "AI推荐标签" on the playing track: a failing AI service shows its error band,
// which can be dismissed; a second try sends the song with its shown tags and web information,
// the suggestions are reviewed without a play column and merged into the track's tags.
import {
  FILE_WRITING_COMMANDS,
  libraryFileBytes,
  placeFiles,
  row,
  setUpLibrary,
  tagKey,
  waitForCall,
} from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { openPlayerView } from "./lib/player.mjs";

export const library = [];

export async function services() {
  let calls = 0;
  const ai = await startFake((req) => {
    if (req.method !== "POST" || req.url !== "/api/ai/tag/single") return undefined;
    calls++;
    if (calls === 1) return { status: 500, text: "overloaded" };
    const [song] = JSON.parse(req.body).songs;
    return {
      json: {
        songs: [{ id: song.id, filePath: song.filePath, tags: { 情绪: ["平静", "无此标签"], "语言/地区": ["中文"] } }],
      },
    };
  });
  // Discogs answers outside 2xx: the song is described from its title and artist.
  const discogs = await startFake(() => ({ status: 503, text: "down" }));
  return {
    env: { VEDIDED_AI_SERVICE_URL: ai.url, VEDIDED_DISCOGS_URL: discogs.url },
    ai,
    close: async () => {
      await ai.close();
      await discogs.close();
    },
  };
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, [["tags/tagged.mp3", "a.mp3"]]);
  const [song] = await setUpLibrary(t);
  assert.ok(song.title, "the fixture has a title");

  // A tag given by hand first; the strip shows it.
  await row(page, song.id).getByRole("button", { name: "添加或编辑标签" }).click();
  const picker = page.getByRole("dialog", { name: "标签选择" });
  await picker.getByRole("button", { name: "中文", exact: true }).click();
  await page.getByRole("heading", { name: "音乐列表" }).click();
  await picker.waitFor({ state: "detached" });

  const view = await openPlayerView(page, song.id);
  const strip = view.getByTestId("track-tag-strip");
  await strip.getByText("中文").waitFor();

  // The first request fails: the band shows the fixed text and its cross clears it.
  await strip.getByTitle("AI推荐标签").click();
  const band = strip.getByRole("alert");
  await band.filter({ hasText: "AI推荐失败" }).waitFor();
  await band.getByTitle("关闭").click();
  await band.waitFor({ state: "detached" });

  const mark = t.bridgeLog.length;
  await strip.getByTitle("AI推荐标签").click();
  const dialog = page.getByRole("dialog", { name: "AI批量打标签" });
  await dialog.waitFor();
  const sent = JSON.parse(t.services.ai.requests.filter((r) => r.url === "/api/ai/tag/single").at(-1).body);
  const description = song.artist
    ? `这是${song.artist}演唱的歌曲《${song.title}》。`
    : `这是一首名为《${song.title}》的歌曲。`;
  assert.equal(sent.songs.length, 1);
  assert.equal(sent.songs[0].id, song.id);
  assert.deepEqual(sent.songs[0].existingTags, ["中文"]);
  assert.equal(sent.songs[0].webInfo, description);
  const call = await waitForCall(t, "call_ai_tagging_single", { after: mark });
  assert.equal("examples" in call.args.request, false);

  // One row without a play button; the unknown name is gone; the main player is paused.
  await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 1 / 1 首" }).waitFor();
  assert.equal(await dialog.getByTitle("播放").count(), 0);
  const suggested = dialog.locator(`[data-ai-row="${song.id}"]`).getByTestId("ai-suggested-tags");
  assert.deepEqual(await suggested.locator(":scope > span").allTextContents(), ["平静", "中文"]);
  assert.equal(await page.evaluate(() => document.querySelector('[data-testid="player-bar"] audio').paused), true);

  const applyMark = t.bridgeLog.length;
  const files = libraryFileBytes(t);
  await dialog.getByRole("button", { name: "确认应用" }).click();
  await dialog.waitFor({ state: "detached" });
  await strip.getByText("平静").waitFor();
  const write = await waitForCall(t, "write_tag_state", {
    after: applyMark,
    match: (e) =>
      JSON.stringify(e.args.state.audioAssignments) ===
      JSON.stringify({ [tagKey(song)]: ["language:chinese", "mood:calm"] }),
    describe: (e) => JSON.stringify(e.args.state?.audioAssignments),
  });
  assert.equal(write.envelope.ok, true);
  // Accepted tags go to the tag state only: no audio file is written.
  const written = t.bridgeLog.slice(applyMark).filter((e) => FILE_WRITING_COMMANDS.includes(e.cmd));
  assert.deepEqual(
    written.map((e) => e.cmd),
    [],
  );
  assert.deepEqual(libraryFileBytes(t), files);
}
