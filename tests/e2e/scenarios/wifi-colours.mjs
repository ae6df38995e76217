// The Wi-Fi view in the light and the dark theme against a fake phone on 127.0.0.1: the selected
// half of the direction switch, the selected device and the connection banner show their text at
// 4.5:1 or more, and the banner takes dark colours in the dark theme.
import { freePort, startFakePhone } from "./lib/fake_phone.mjs";
import { reloadLibrary, setUpLibrary } from "./lib/library.mjs";
import { lowContrast } from "./lib/visual.mjs";

export const library = ["tags/tagged.mp3"];

const PHONE = "小米手机 (测试)";

export async function services() {
  const discoveryPort = await freePort("udp");
  const transferPort = await freePort("tcp");
  const phone = await startFakePhone({ id: "phone-colours", name: PHONE, discoveryPort, files: new Map() });
  return {
    env: { VEDIDED_WIFI_DISCOVERY_PORT: String(discoveryPort), VEDIDED_WIFI_TRANSFER_PORT: String(transferPort) },
    close: () => phone.close(),
  };
}

/** The relative luminance of an element's own background colour. */
function backgroundLuminance(el) {
  const [r, g, b] = getComputedStyle(el)
    .backgroundColor.match(/[\d.]+/g)
    .map(Number)
    .map((v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export default async function (t) {
  const { assert, page } = t;
  const tracks = await setUpLibrary(t);
  for (const theme of ["light", "dark"]) {
    await page.evaluate((theme) => localStorage.setItem("qim.theme", theme), theme);
    await reloadLibrary(t, tracks.length);
    await page.getByText("WiFi同步", { exact: true }).click();
    const view = page.getByRole("dialog", { name: "WiFi 同步" });
    const device = view.getByRole("button", { name: PHONE, exact: true });
    await device.and(view.locator('[aria-pressed="true"]')).waitFor();
    const banner = view.getByTestId("wifi-message").filter({ hasText: `已连接到 ${PHONE}` });
    await banner.waitFor();
    for (const [what, locator] of [
      ["the selected switch half", view.getByRole("button", { name: "推送到手机", pressed: true })],
      ["the selected device", device],
      ["the connection banner", banner],
    ]) {
      assert.deepEqual(await locator.evaluate(lowContrast), [], `${theme}: ${what}`);
    }
    const dim = await banner.evaluate(backgroundLuminance);
    assert.ok(theme === "dark" ? dim < 0.05 : dim > 0.5, `${theme}: the banner's background (luminance ${dim})`);
    await view.getByRole("button", { name: "关闭", exact: true }).click();
    await view.waitFor({ state: "detached" });
  }
}
