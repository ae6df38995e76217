// A command's failure reaches the page as the plain error string, unchanged and unwrapped.
export default async function (t) {
  const { assert } = t;
  await t.open();

  const unknown = await t.invoke("no_such_command", {});
  assert.deepEqual(unknown, { ok: false, error: "command no_such_command not found", errorType: "string" });
  // Names match byte for byte: a near miss of a real command is unknown too.
  const nearMiss = await t.invoke("Media_base_url", {});
  assert.equal(nearMiss.error, "command Media_base_url not found");

  // Host module refusals and argument failures come through the same way.
  const refused = await t.page.evaluate(() =>
    window.__VEDIDED__.dialog.message(42, { kind: "loud" }).then(
      () => "resolved",
      (e) => [typeof e, e],
    ),
  );
  assert.deepEqual(refused, ["string", "unknown dialog kind loud"]);

  // A registered command with an argument of the wrong type is rejected naming the key.
  const root = await t.invoke("read_tag_state", { libraryRoot: 7 });
  assert.equal(root.ok, false);
  assert.equal(root.errorType, "string");
  assert.match(root.error, /libraryRoot/);
  assert.match(root.error, /read_tag_state/);
  const missing = await t.invoke("read_tag_state", {});
  assert.equal(missing.errorType, "string");
  assert.match(missing.error, /libraryRoot/);

  // A key given twice in the arguments text fails the call; nothing is saved with either value.
  const raw = async (body) => {
    const res = await fetch(`${t.host.origin}/bridge/invoke`, {
      method: "POST",
      headers: { "X-Vedided-Token": t.host.token },
      body,
    });
    return res.json();
  };
  const twice = await raw(
    '{"cmd":"save_library_cache","args":{"libraryRoot":"/nowhere","cache":' +
      '{"version":2,"version":3,"lastScan":0,"tracks":[]}}}',
  );
  assert.equal(twice.ok, false);
  assert.equal(twice.error, "invalid args `cache` for command `save_library_cache`: duplicate field `version`");
  const topTwice = await raw('{"cmd":"read_tag_state","args":{"libraryRoot":"/a","libraryRoot":"/b"}}');
  assert.equal(
    topTwice.error,
    "invalid args `libraryRoot` for command `read_tag_state`: duplicate field `libraryRoot`",
  );

  // Success still parses to JSON data.
  const ok = await t.invoke("media_base_url", { ignored: true });
  assert.equal(ok.ok, true);
  assert.match(ok.value, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
}
