// An <audio> element plays a library file through the media server, which answers its range
// request with 206; the same file through the `music` scheme path; a file outside the library
// is refused, and so is the library's own file asked for without the secret of the base URL.
import fs from "node:fs";

export const library = ["tags/tagged.wav", "tags/tagged.mp3"];

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  const base = (await t.invoke("media_base_url", {})).value;
  const file = `${host.libraryRoot}/tagged.wav`;
  const src = `${base}music?path=${encodeURIComponent(file)}`;

  const mediaResponses = [];
  t.context.on("response", (res) => {
    if (res.url().startsWith(`${base}music`)) mediaResponses.push(res);
  });

  const played = await page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const audio = document.createElement("audio");
        audio.muted = true;
        audio.preload = "auto";
        audio.addEventListener("playing", () => resolve({ ok: true, duration: audio.duration }));
        audio.addEventListener("error", () => resolve({ ok: false, code: audio.error && audio.error.code }));
        document.body.appendChild(audio);
        audio.src = url;
        audio.play().catch((e) => resolve({ ok: false, play: String(e) }));
      }),
    src,
  );
  assert.equal(played.ok, true, `audio did not play: ${JSON.stringify(played)}`);
  assert.ok(played.duration > 0);

  const ranged = [];
  for (const res of mediaResponses) {
    const range = await res.request().headerValue("range");
    if (range) ranged.push({ range, status: res.status(), contentRange: await res.headerValue("content-range") });
  }
  assert.ok(ranged.length > 0, "the audio element sent no range request");
  const size = fs.statSync(file).size;
  const first = ranged[0];
  assert.equal(first.status, 206);
  assert.match(first.contentRange, new RegExp(`^bytes \\d+-\\d+/${size}$`));

  // The page reads a slice itself (cross-origin, allowed for its own origin).
  const slice = await page.evaluate(async (url) => {
    const r = await fetch(url, { headers: { Range: "bytes=0-3" } });
    return { status: r.status, text: await r.text(), range: r.headers.get("content-range") };
  }, src);
  assert.deepEqual(slice, { status: 206, text: "RIFF", range: `bytes 0-3/${size}` });

  // The `music` scheme, served as a path of the test host.
  const scheme = await page.evaluate(
    async ([token, path]) => {
      const r = await fetch(`/scheme/music/?path=${encodeURIComponent(path)}&token=${token}`, {
        headers: { Range: "bytes=4-" },
      });
      return { status: r.status, bytes: (await r.arrayBuffer()).byteLength, range: r.headers.get("content-range") };
    },
    [host.token, file],
  );
  assert.deepEqual(scheme, { status: 206, bytes: size - 4, range: `bytes 4-${size - 1}/${size}` });

  // An existing file outside the library root is refused (asked from here: the refusal carries no
  // cross-origin header for the page to read it by).
  const outsideFile = `${host.tmp}/outside.wav`;
  fs.copyFileSync(file, outsideFile);
  const outside = await fetch(`${base}music?path=${encodeURIComponent(outsideFile)}`);
  assert.equal(outside.status, 403);

  // Without the run's secret that the base URL carries, the library's own file is refused too.
  const stranger = await fetch(`${new URL(base).origin}/music?path=${encodeURIComponent(file)}`);
  assert.equal(stranger.status, 404);
  assert.equal((await stranger.arrayBuffer()).byteLength, 0);
}
