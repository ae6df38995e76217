// Every request to the test host needs the run's token; without it (or with a wrong one) the
// page, the bridge, the event stream, the music path and the control endpoints all answer 403.
export default async function (t) {
  const { assert, host } = t;
  const wrong = "0".repeat(host.token.length);
  const requests = [
    ["GET", "/", undefined],
    ["GET", "/index.html", undefined],
    ["POST", "/bridge/invoke", JSON.stringify({ cmd: "media_base_url", args: {} })],
    ["POST", "/bridge/module", JSON.stringify({ module: "window", op: "minimize", args: {} })],
    ["GET", "/bridge/events?client=abc", undefined],
    ["GET", "/scheme/music/?path=%2Ftmp", undefined],
    ["GET", "/control/calls", undefined],
    ["POST", "/control/exit", "{}"],
  ];
  for (const [method, target, body] of requests) {
    for (const headers of [{}, { "X-Vedided-Token": wrong }]) {
      const res = await fetch(host.origin + target, { method, body, headers });
      assert.equal(res.status, 403, `${method} ${target} with ${JSON.stringify(headers)}`);
      await res.arrayBuffer();
    }
  }
  const sep = (target) => (target.includes("?") ? "&" : "?");
  const withQuery = await fetch(`${host.origin}/bridge/invoke${sep("/bridge/invoke")}token=${wrong}`, {
    method: "POST",
    body: "{}",
  });
  assert.equal(withQuery.status, 403);

  // With the token the same call goes through, and nothing above reached the window.
  const ok = await fetch(`${host.origin}/bridge/invoke`, {
    method: "POST",
    headers: { "X-Vedided-Token": host.token },
    body: JSON.stringify({ cmd: "media_base_url", args: {} }),
  });
  const envelope = await ok.json();
  assert.equal(envelope.ok, true);
  assert.deepEqual(await host.calls(), []);
}
