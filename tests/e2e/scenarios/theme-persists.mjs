// A theme picked in the title bar's menu is stored and survives a reload; a legacy stored value
// is read as its theme and left as it is.
async function pickTheme(page, label) {
  await page.click('button[title="换肤"]');
  await page.click(`[role="menuitem"]:has-text("${label}")`);
}

async function checkedTheme(page) {
  await page.click('button[title="换肤"]');
  const label = await page
    .locator('[role="menuitem"]', { has: page.locator("span", { hasText: "√" }) })
    .locator("span")
    .first()
    .textContent();
  await page.click('button[title="换肤"]'); // closes the menu again
  await page.waitForSelector('[role="menu"]', { state: "detached" });
  return label;
}

// Without a library root the page opens its settings dialog at start (whether load_settings
// answers with no root or fails); it is closed with Escape.
async function settle(page) {
  await page.waitForSelector('[role="dialog"]');
  await page.keyboard.press("Escape");
  await page.waitForSelector('[role="dialog"]', { state: "detached" });
}

export default async function (t) {
  const { assert, page } = t;
  await t.open();
  await settle(page);
  assert.equal(await checkedTheme(page), "雾蓝白");
  await pickTheme(page, "科技黑");
  await page.waitForSelector(".app-window.app-window-dark");
  assert.equal(await page.evaluate(() => localStorage.getItem("qim.theme")), "dark");

  await page.reload({ waitUntil: "load" });
  await settle(page);
  await page.waitForSelector(".app-window.app-window-dark");
  assert.equal(await checkedTheme(page), "科技黑");

  await page.evaluate(() => localStorage.setItem("qim.theme", "red"));
  await page.reload({ waitUntil: "load" });
  await settle(page);
  await page.waitForSelector(".app-window:not(.app-window-dark)");
  assert.equal(await checkedTheme(page), "可爱粉");
  assert.equal(await page.evaluate(() => localStorage.getItem("qim.theme")), "red");
}
