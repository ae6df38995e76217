// The sidebar shows the product logo carried inside the page (a 512 x 512 image that has loaded),
// and the host serves the embedded LOGO.png and README.md by their extensions.
export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  const logo = page.getByTestId("sidebar-logo");
  await logo.waitFor();
  await page.waitForFunction(() => {
    const img = document.querySelector('[data-testid="sidebar-logo"]');
    return img instanceof HTMLImageElement && img.complete;
  });
  const size = await logo.evaluate((img) => [img.naturalWidth, img.naturalHeight, img.src.slice(0, 5)]);
  assert.deepEqual(size, [512, 512, "data:"]);

  const png = await fetch(`${host.origin}/LOGO.png?token=${host.token}`);
  assert.equal(png.status, 200);
  assert.equal(png.headers.get("content-type"), "image/png");
  const bytes = Buffer.from(await png.arrayBuffer());
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20), bytes[24], bytes[25]], [512, 512, 8, 6]);

  const readme = await fetch(`${host.origin}/README.md?token=${host.token}`);
  assert.equal(readme.status, 200);
  assert.equal(readme.headers.get("content-type"), "text/markdown");
  assert.match(await readme.text(), /^# /);
}
