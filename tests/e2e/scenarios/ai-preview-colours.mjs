// The AI review dialog's preview player in every theme: once a song is loaded into it, its
// play/pause button draws its icon at 4.5:1 or more against the button.
import { reloadInTheme, setUpLibrary } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3"];

export async function services() {
  const ai = await startFake((req) => {
    if (req.method !== "POST" || req.url !== "/api/ai/tag") return undefined;
    const { songs } = JSON.parse(req.body);
    return { json: { songs: songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: { 情绪: ["平静"] } })) } };
  });
  const discogs = await startFake((req) =>
    new URL(req.url, "http://127.0.0.1").pathname === "/database/search" ? { json: { results: [] } } : undefined,
  );
  return {
    env: { VEDIDED_AI_SERVICE_URL: ai.url, VEDIDED_DISCOGS_URL: discogs.url },
    close: async () => {
      await ai.close();
      await discogs.close();
    },
  };
}

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
  for (const theme of ["light", "dark", "netease"]) {
    await reloadInTheme(t, theme, tracks.length);
    await page.getByLabel("Select all").check();
    await page.getByTitle("AI批量打标签").click();
    const dialog = page.getByRole("dialog", { name: "AI批量打标签" });
    await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 1 / 1 首" }).waitFor();
    await dialog.getByTestId("ai-review-rows").getByTitle("播放", { exact: true }).click();
    const player = dialog.getByTestId("ai-preview-player");
    const button = player.getByRole("button", { name: /^(播放|暂停)$/ });
    await button.and(page.locator(":enabled")).waitFor();
    assert.deepEqual(await player.evaluate(lowContrast, { icons: true }), [], `${theme}: the preview player`);
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached" });
  }
}
