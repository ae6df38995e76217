// The page loads inside the test host, finds the bridge and makes its start-up calls:
// load_settings and media_base_url, each answered once.
export default async function (t) {
  const { assert, page } = t;
  await t.open();
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  assert.match(await page.title(), /^Vedided · /);

  const media = await t.waitForCommand("media_base_url");
  assert.equal(media.envelope.ok, true, `media_base_url failed: ${media.envelope.error}`);
  assert.match(media.envelope.data, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  // The shell keeps the answer; it shows on the window element.
  await page.waitForSelector(`.app-window[data-media-base-url="${media.envelope.data}"]`);

  const settings = await t.waitForCommand("load_settings");
  assert.deepEqual(settings.args, {});
  assert.equal(settings.envelope.ok, true, `load_settings failed: ${settings.envelope.error}`);
  // A fresh data folder: the settings record with no library root yet.
  assert.equal(typeof settings.envelope.data, "object");
  assert.notEqual(settings.envelope.data, null);
  assert.ok(!settings.envelope.data.libraryRoot, "a fresh data folder has no library root");
  assert.equal(t.bridgeLog.filter((e) => e.cmd === "media_base_url").length, 1);
}
