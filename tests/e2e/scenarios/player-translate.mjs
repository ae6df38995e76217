// The player view translates a track's lyric through a loopback fake of the AI service: the
// request carries the stamped lines and the language, the preview shows both languages, and the
// bilingual lyric is saved into the side file and shown at once.
import fs from "node:fs";
import path from "node:path";
import { setUpLibrary, waitForListTotal } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { folderItem, openPlayerView, toneWav } from "./lib/player.mjs";

export const library = [];

export async function services() {
  const ai = await startFake((req) =>
    req.method === "POST" && req.url === "/api/ai/translate"
      ? { json: { translated_text: "[00:00.00]零行\n[00:01.50]一行" } }
      : undefined,
  );
  return { env: { VEDIDED_AI_SERVICE_URL: ai.url }, ai, close: () => ai.close() };
}

export default async function (t) {
  const { assert, page, host } = t;
  const dir = path.join(host.libraryRoot, "sung");
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, "song.wav"), toneWav(20));
  fs.writeFileSync(path.join(dir, "song.lrc"), "[00:00.00]line zero\n[00:01.50]line one\n");
  const tracks = await setUpLibrary(t);
  await folderItem(page, "sung").click();
  await waitForListTotal(page, 1, 1);
  const view = await openPlayerView(page, tracks[0].id);
  await view.getByTestId("lyric-lines").getByText("line zero").waitFor();

  await view.getByTitle("AI翻译歌词").click();
  const preview = page.getByRole("dialog", { name: "翻译预览" });
  await preview.getByTestId("translation-text").filter({ hasText: "一行" }).waitFor();
  const sent = t.services.ai.requests.find((r) => r.url === "/api/ai/translate");
  assert.deepEqual(JSON.parse(sent.body), {
    lyric_text: "[00:00.00]line zero\n[00:01.50]line one",
    target_language: "简体中文",
  });
  assert.match(sent.headers["content-type"], /^application\/json/);

  await preview.getByRole("button", { name: "确认保存" }).click();
  await preview.waitFor({ state: "detached" });
  const saved = fs.readFileSync(path.join(dir, "song.lrc"), "utf8").replace(/^\uFEFF/, "");
  assert.equal(saved, "[00:00.00]line zero\n[00:00.00][译文]零行\n[00:01.50]line one\n[00:01.50][译文]一行");
  await view.getByTestId("lyric-lines").getByText("一行").waitFor();
  // Both languages: the display choice shows only the translations when asked.
  await view.getByRole("button", { name: "译文", exact: true }).click();
  await page.waitForFunction(
    () => !document.querySelector('[data-testid="lyric-lines"]').textContent.includes("line zero"),
  );
}
