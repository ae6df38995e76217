// Two "AI打标签" runs one after the other, the second started before the first has its answer:
// one track ticked and the run started, then that track unticked, the other ticked and a run
// started again. The loopback AI fake holds both answers and lets them go in either order, close
// together or with the page showing the second run meanwhile. Whatever the order, the review shows
// the second run's track with its suggestion, chosen, "已选择 1 / 1 首" and 确认应用 usable; the
// first run's answer never replaces it. The two files are copies of one song, so they share one
// acoustic id and differ only in their track ids.
import { copiesOf, placeFiles, row, setUpLibrary } from "./lib/library.mjs";
import { startFake } from "./lib/fake_service.mjs";
import { waitInPage, waitUntil } from "./lib/wait.mjs";

export const library = [];
export const timeoutMs = 300_000;

export async function services() {
  // Every tagging request waits here until the scenario releases it.
  const held = [];
  const ai = await startFake((req) => {
    if (req.method !== "POST" || req.url !== "/api/ai/tag") return undefined;
    const { songs } = JSON.parse(req.body);
    return new Promise((resolve) => {
      held.push({
        ids: songs.map((s) => s.id),
        release: () =>
          resolve({
            json: { songs: songs.map((s) => ({ id: s.id, filePath: s.filePath, tags: { "语言/地区": ["中文"] } })) },
          }),
      });
    });
  });
  const discogs = await startFake((req) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/database/search") return undefined;
    return { json: { results: [] } };
  });
  return {
    env: { VEDIDED_AI_SERVICE_URL: ai.url, VEDIDED_DISCOGS_URL: discogs.url },
    held,
    close: async () => {
      for (const h of held) h.release();
      await ai.close();
      await discogs.close();
    },
  };
}

/**
 * Records, in the page, the tagging answers that reach the page from now on, by the ids sent (the
 * bridge object is frozen, so its requests are watched where it sends them).
 */
function watchAnswers(page) {
  return page.evaluate(() => {
    window.__aiAnswered = [];
    if (window.__aiWatched) return;
    window.__aiWatched = true;
    const send = window.fetch;
    window.fetch = function (resource, init) {
      const answer = send.call(this, resource, init);
      let call = null;
      try {
        call = JSON.parse(init?.body ?? "null");
      } catch {}
      if (call?.cmd !== "call_ai_tagging") return answer;
      const ids = call.args.request.songs.map((s) => s.id);
      return answer.then((response) => {
        response
          .clone()
          .text()
          .then(() => window.__aiAnswered.push(ids));
        return response;
      });
    };
  });
}

/** Waits until the page has received `n` tagging answers and drawn two frames since. */
async function answersHandled(page, n) {
  await waitInPage(page, `${n} tagging answers to reach the page`, (n) => window.__aiAnswered.length >= n, n);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

export default async function (t) {
  const { assert, page } = t;
  placeFiles(t, copiesOf("tags/tagged.mp3", "同一首", 2));
  const tracks = await setUpLibrary(t);
  assert.equal(tracks.length, 2);
  const [first, second] = tracks;
  assert.ok(first.acoustId && first.acoustId === second.acoustId, "the copies should share an acoustic id");
  const held = t.services.held;
  const dialog = page.getByRole("dialog", { name: "AI批量打标签" });

  async function expectSecondReviewed(what) {
    await dialog.getByTestId("ai-chosen-count").filter({ hasText: "已选择 1 / 1 首" }).waitFor();
    const rows = await dialog
      .locator("[data-ai-row]")
      .evaluateAll((rs) => rs.map((r) => r.getAttribute("data-ai-row")));
    assert.deepEqual(rows, [second.id], `${what}: the review's rows`);
    const secondRow = dialog.locator(`[data-ai-row="${second.id}"]`);
    assert.equal(await secondRow.getByLabel("选择").isChecked(), true, `${what}: the row is not chosen`);
    assert.deepEqual(
      await secondRow.getByTestId("ai-suggested-tags").locator(":scope > span").allTextContents(),
      ["中文"],
      `${what}: the suggestions`,
    );
    assert.equal(await dialog.getByRole("button", { name: "确认应用" }).isDisabled(), false, `${what}: apply`);
  }

  // [what, which answer goes first, whether the page shows the second run before the other goes]
  const cases = [
    ["the second answers first, close together", "second", false],
    ["the first answers first, close together", "first", false],
    ["the second answers first, the first much later", "second", true],
    ["the first answers first, the second much later", "first", true],
  ];
  for (const [what, leader, apart] of cases) {
    await watchAnswers(page);
    held.length = 0;
    await row(page, first.id).getByLabel("选择").check();
    await page.getByTitle("AI批量打标签").click();
    await waitUntil(() => held.length === 1, `${what}: the first run's request`);
    await row(page, first.id).getByLabel("选择").uncheck();
    await row(page, second.id).getByLabel("选择").check();
    await page.getByTitle("AI批量打标签").click();
    await waitUntil(() => held.length === 2, `${what}: the second run's request`);
    assert.deepEqual(
      held.map((h) => h.ids),
      [[first.id], [second.id]],
      `${what}: the songs of the two runs`,
    );

    const [lead, follow] = leader === "second" ? [held[1], held[0]] : [held[0], held[1]];
    lead.release();
    if (apart) {
      await answersHandled(page, 1);
      if (leader === "second") await expectSecondReviewed(`${what}, before the first answers`);
      else assert.equal(await dialog.count(), 0, `${what}: the first run's answer opened the review`);
    }
    follow.release();
    await answersHandled(page, 2);
    await expectSecondReviewed(what);

    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached" });
    await row(page, second.id).getByLabel("选择").uncheck();
  }
}
