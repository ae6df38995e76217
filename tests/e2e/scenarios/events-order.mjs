// Events reach the page's listeners in emission order, an event emitted before a command reply
// is handled before that reply settles, and nothing arrives after the listener ends.
export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  await page.evaluate(async () => {
    window.__seen = [];
    window.__unlisten = await window.__VEDIDED__.event.listen("e2e_probe", (e) => {
      window.__seen.push([e.event, e.payload.i]);
    });
  });
  for (let i = 0; i < 25; i++) await host.control("emit", { event: "e2e_probe", payload: { i } });
  await host.control("emit", { event: "other_event", payload: { i: -1 } });

  // The reply counts the events queued before it: they are all handled when the call settles,
  // even a burst that the event stream is still carrying while the reply is on its way.
  const seenAtReply = await page.evaluate(() =>
    window.__VEDIDED__.core.invoke("media_base_url", {}).then(() => window.__seen.length),
  );
  assert.equal(seenAtReply, 25);
  const seen = await page.evaluate(() => window.__seen);
  assert.deepEqual(
    seen,
    Array.from({ length: 25 }, (_, i) => ["e2e_probe", i]),
  );

  const burst = 3000;
  const pad = "x".repeat(2000);
  await host.control("emit", { event: "e2e_probe", payload: { i: "burst", pad }, repeat: burst });
  const afterBurst = await page.evaluate(() =>
    window.__VEDIDED__.core.invoke("media_base_url", {}).then(() => window.__seen.length),
  );
  assert.equal(afterBurst, 25 + burst);

  await page.evaluate(() => window.__unlisten());
  await host.control("emit", { event: "e2e_probe", payload: { i: 99 } });
  await page.evaluate(() => window.__VEDIDED__.core.invoke("media_base_url", {}));
  assert.equal(await page.evaluate(() => window.__seen.length), 25 + burst);
}
