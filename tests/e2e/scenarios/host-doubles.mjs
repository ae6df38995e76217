// Window and dialog operations of the page are recorded by the test host, and the test answers
// the folder picker and message boxes.
import { waitUntil } from "./lib/wait.mjs";

export default async function (t) {
  const { assert, page, host } = t;
  await t.open();
  // The page's own calls at its start (the title bar's maximized state, the silent update check)
  // are in before the record is cleared, so that only the calls below are counted.
  await waitUntil(async () => {
    const { calls } = await host.control("calls");
    const made = calls.map((c) => `${c.module}.${c.op}`);
    return made.includes("window.is_maximized") && made.includes("updater.check");
  }, "the page's start-up calls to reach the host");
  await host.control("clear-calls");

  await host.control("folder", { path: "/music/chosen" });
  assert.deepEqual(await t.invoke("pick_library_dir", {}), { ok: true, value: "/music/chosen" });
  assert.deepEqual(await t.invoke("pick_library_dir", {}), { ok: true, value: null });

  await host.control("message", { answer: false });
  const answers = await page.evaluate(async () => {
    const d = window.__VEDIDED__.dialog;
    return [
      await d.message("删除吗？", { title: "确认", kind: "warning", buttons: "yesNo" }),
      await d.message("好了", { buttons: "ok" }),
    ];
  });
  assert.deepEqual(answers, [false, true]);

  const maximized = await page.evaluate(async () => {
    const w = window.__VEDIDED__.window;
    await w.toggleMaximize();
    const after = await w.isMaximized();
    await w.minimize();
    return after;
  });
  assert.equal(maximized, true);

  const { calls, window } = await host.control("calls");
  const summary = calls.map((c) => `${c.module}.${c.op}`);
  assert.deepEqual(summary, [
    "dialog.pick_folder",
    "dialog.pick_folder",
    "dialog.message",
    "dialog.message",
    "window.is_maximized",
    "window.maximize",
    "window.is_maximized",
    "window.minimize",
  ]);
  assert.equal(calls[0].title, "Choose Music Library Folder");
  assert.deepEqual(
    [calls[2].title, calls[2].text, calls[2].kind, calls[2].buttons, calls[2].answer],
    ["确认", "删除吗？", "warning", "yesNo", false],
  );
  assert.equal(calls[3].title, "Vedided");
  assert.deepEqual(window, { visible: true, minimized: true, maximized: true });
}
