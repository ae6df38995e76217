// The Wi-Fi sync view against a fake phone on 127.0.0.1 that announces itself to the desktop's
// discovery port: the phone is found and connected; a push sends the selected library files
// (lyric and state files along, a name the phone holds skipped); a pull saves the phone's files
// into _from_mobile (two files of one name both kept, a file the library holds dropped by the
// pre-filter, a broken download listed as failed and leaving nothing behind), and an abort
// during a download ends after that file with nothing partial left.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { freePort, startFakePhone } from "./lib/fake_phone.mjs";
import { callsOf, placeFiles, setUpLibrary, waitForCall } from "./lib/library.mjs";
import { signal, within } from "./lib/wait.mjs";

export const library = [];

const PHONE = "测试手机 <b>X</b>";
const fixtures = fileURLToPath(new URL("../../fixtures/", import.meta.url));
const fixture = (rel) => fs.readFileSync(path.join(fixtures, rel));

// What the scenario tells the phone as it goes: the hash of a song the library holds; and what
// the phone tells the scenario: that the download it holds back has arrived (with the function
// that answers it).
const phoneState = { hashes: {}, held: signal() };

export async function services() {
  const discoveryPort = await freePort("udp");
  const transferPort = await freePort("tcp");
  const files = new Map([
    ["Music/x/song.mp3", fixture("tags/fallback.mp3")],
    ["Music/y/song.mp3", fixture("tags/gbk.mp3")],
    ["Music/x/song.lrc", Buffer.from("[00:01.00]第一行\n")],
    ["Music/known.mp3", fixture("tags/tagged.mp3")],
    ["Music/broken.mp3", fixture("tags/tagged.opus")],
    ["Music/slow1.mp3", fixture("tags/tagged.m4a")],
    ["Music/slow2.mp3", fixture("tags/tagged.aac")],
    ["Phone/Skip.OGG", fixture("tags/tagged.ogg")],
  ]);
  const phone = await startFakePhone({
    id: "phone-e2e",
    name: PHONE,
    discoveryPort,
    files,
    hashes: phoneState.hashes,
    download(relPath, res, body) {
      if (relPath === "Music/broken.mp3") {
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
        // Broken off once the first bytes are on their way.
        res.write(body.subarray(0, 100), () => res.socket.destroy());
        return true;
      }
      if (relPath === "Music/slow1.mp3") {
        phoneState.held.resolve(() => {
          res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
          res.end(body);
        });
        return true;
      }
      return false;
    },
  });
  return {
    phone,
    files,
    env: { VEDIDED_WIFI_DISCOVERY_PORT: String(discoveryPort), VEDIDED_WIFI_TRANSFER_PORT: String(transferPort) },
    close: () => phone.close(),
  };
}

function listDir(dir) {
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
}

export default async function (t) {
  const { assert, page, host } = t;
  const { phone, files } = t.services;
  placeFiles(t, [
    ["tags/tagged.mp3", "A/one.mp3"],
    ["tags/tagged.flac", "B/two.flac"],
    ["tags/tagged.ogg", "B/skip.ogg"],
  ]);
  fs.writeFileSync(path.join(host.libraryRoot, "A/one.lrc"), "[00:00.00]歌词\n");
  const tracks = await setUpLibrary(t);
  phoneState.hashes["Music/known.mp3"] = tracks.find((x) => x.relPath === "A/one.mp3").fileHash;

  await page.getByText("WiFi同步", { exact: true }).click();
  const view = page.getByRole("dialog", { name: "WiFi 同步" });
  // The phone's name is shown as text, markup and all.
  const deviceButton = view.getByRole("button", { name: PHONE, exact: true });
  await deviceButton.waitFor();
  await view.getByText(`已连接到 ${PHONE}`).waitFor();
  assert.equal(await view.locator("b").count(), 0);

  // Push: every row selected; the phone already holds a file named like B/skip.ogg.
  const row = (relPath) => view.locator(`[data-wifi-row="${relPath}"]`);
  await row("B/skip.ogg").getByText("已存在").waitFor();
  // The folder tree and the search narrow the rows.
  const rowPaths = () => view.locator("[data-wifi-row]").evaluateAll((rows) => rows.map((r) => r.dataset.wifiRow));
  assert.deepEqual(await rowPaths(), ["A/one.mp3", "B/skip.ogg", "B/two.flac"]);
  await view.getByRole("tree", { name: "目录" }).getByText("B", { exact: true }).click();
  await view.locator('[data-wifi-row="A/one.mp3"]').waitFor({ state: "detached" });
  assert.deepEqual(await rowPaths(), ["B/skip.ogg", "B/two.flac"]);
  await view.getByPlaceholder("搜索...").fill("TWO");
  await row("B/skip.ogg").waitFor({ state: "detached" });
  assert.deepEqual(await rowPaths(), ["B/two.flac"]);
  await view.getByRole("button", { name: "清除搜索" }).click();
  await view.getByRole("tree", { name: "目录" }).getByText("全部", { exact: true }).click();
  await row("A/one.mp3").waitFor();
  await view.getByRole("checkbox", { name: "Select all" }).check();
  await view.getByTestId("wifi-selection").filter({ hasText: "已选：3 首歌曲" }).waitFor();
  await view.getByRole("button", { name: "同步选中歌曲" }).click();
  const pushCard = view.getByRole("status", { name: "同步结果" });
  await pushCard.getByText(`✅ 同步到 ${PHONE} 完成`).waitFor();
  await pushCard.getByText("已跳过（重复）：1 个文件").waitFor();
  const sent = [...phone.uploads.keys()].sort();
  assert.deepEqual(
    sent.filter((p) => !p.startsWith("_data/")),
    ["A/one.lrc", "A/one.mp3", "B/two.flac"],
  );
  assert.ok(sent.includes("_data/library.json"), sent.join(", "));
  for (const p of sent) assert.ok(phone.uploads.get(p).equals(fs.readFileSync(path.join(host.libraryRoot, p))), p);
  await pushCard.getByText(`已接收：${sent.length} 个文件`).waitFor();
  const pushWrites = callsOf(t, "wifi_set_sync_progress").map((e) => e.args.progress);
  assert.deepEqual(pushWrites[0], {
    isSyncing: true,
    direction: "push",
    currentFile: "",
    completed: 0,
    total: sent.length + 1,
    failed: 0,
    deviceName: PHONE,
  });
  assert.equal(pushWrites.at(-2).completed, sent.length + 1);

  // Pull: two phone files named song.mp3, the song the library holds, a broken download.
  await view.getByRole("button", { name: "从手机拉取" }).click();
  const firstPull = ["Music/x/song.mp3", "Music/y/song.mp3", "Music/known.mp3", "Music/broken.mp3"];
  for (const p of firstPull) await row(p).click();
  const mark = t.bridgeLog.length;
  await view.getByRole("button", { name: "同步选中歌曲" }).click();
  const pullCard = view.getByRole("status", { name: "同步结果" });
  await pullCard.getByText(`✅ 从 ${PHONE} 拉取完成`).waitFor();
  await pullCard.getByText("已接收：3 个文件").waitFor();
  await pullCard.getByText("失败：1 个").waitFor();
  const message = view.getByTestId("wifi-message");
  await message.filter({ hasText: "部分文件同步失败（1/5）：" }).waitFor();
  assert.match(await message.textContent(), /Music\/broken\.mp3: /);
  const fromMobile = path.join(host.libraryRoot, "_from_mobile");
  assert.deepEqual(listDir(fromMobile), ["song (2).mp3", "song.lrc", "song.mp3"]);
  assert.ok(fs.readFileSync(path.join(fromMobile, "song.mp3")).equals(files.get("Music/x/song.mp3")));
  assert.ok(fs.readFileSync(path.join(fromMobile, "song (2).mp3")).equals(files.get("Music/y/song.mp3")));
  assert.ok(fs.readFileSync(path.join(fromMobile, "song.lrc")).equals(files.get("Music/x/song.lrc")));
  const downloads = callsOf(t, "wifi_download_file_from_device", mark).map((e) => e.args.relPath);
  assert.ok(!downloads.includes("Music/known.mp3"), downloads.join(", "));
  // The pull received files, so the library is scanned again quietly.
  await waitForCall(t, "scan_library_v2_command", { after: mark });

  // Abort while the first of two downloads is under way: it completes, the second never starts.
  await pullCard.getByRole("button", { name: "关闭结果" }).click();
  for (const p of [...firstPull, "Music/slow1.mp3", "Music/slow2.mp3"]) await row(p).click();
  await view.getByTestId("wifi-selection").filter({ hasText: "已选：2 首歌曲" }).waitFor();
  await view.getByRole("button", { name: "同步选中歌曲" }).click();
  const panel = view.getByRole("status", { name: "同步进度" });
  await panel.getByText("拉取到电脑").waitFor();
  const release = await within(phoneState.held.promise, "the phone to get the download of Music/slow1.mp3");
  await panel.getByText("Music/slow1.mp3").waitFor();
  await panel.getByTestId("wifi-progress-count").filter({ hasText: "0 / 2" }).waitFor();
  const during = await t.invoke("wifi_get_sync_progress", {});
  assert.deepEqual(during.value, {
    isSyncing: true,
    direction: "pull",
    currentFile: "",
    completed: 0,
    total: 2,
    failed: 0,
    deviceName: PHONE,
  });
  await panel.getByRole("button", { name: "中止" }).click();
  await message.filter({ hasText: "正在取消同步..." }).waitFor();
  release();
  await message.filter({ hasText: "同步已取消" }).waitFor();
  await panel.waitFor({ state: "detached" });
  assert.deepEqual(listDir(fromMobile), ["slow1.mp3", "song (2).mp3", "song.lrc", "song.mp3"]);
  assert.ok(fs.readFileSync(path.join(fromMobile, "slow1.mp3")).equals(files.get("Music/slow1.mp3")));
  assert.ok(!phone.requests.some((r) => r.includes("slow2")), phone.requests.join("\n"));
  assert.equal(await view.getByRole("status", { name: "同步结果" }).count(), 0);
  const after = await t.invoke("wifi_get_sync_progress", {});
  assert.equal(after.value.isSyncing, false);

  // Closing the view stops the service.
  const closing = t.bridgeLog.length;
  await view.getByRole("button", { name: "关闭", exact: true }).click();
  await view.waitFor({ state: "detached" });
  await waitForCall(t, "wifi_stop_sync_service", { after: closing });
}
