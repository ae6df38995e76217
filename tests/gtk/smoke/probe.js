// Runs inside the page of the desktop smoke test (the body of an async function whose arguments
// are `mode`, `libraryDir`, `file`, `scriptFile`, `scriptMarker`, `sliderTrack`, `expected` and
// `awayUrl`); resolves with a JSON text of named checks. Every step waits
// for what it checks (a reply, an event, a state); the deadlines only end a step that never
// comes, and leave room for a loaded machine.
const B = window.__VEDIDED__;
const checks = [];
const check = (name, ok, detail) =>
  checks.push({ name, ok: !!ok, detail: detail === undefined ? "" : String(detail) });
const STEP_MS = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The first truthy value of `fn()` (which may return a promise), or null after `ms`.
const until = async (fn, ms = STEP_MS) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(25);
  }
};
const settle = async (promise) => {
  try {
    return { value: await promise };
  } catch (e) {
    return { error: e };
  }
};

check("bridge present", B && typeof B.core.invoke === "function");

// The page's own start-up call: the shell puts the media base URL on its frame.
const frame = await until(() => document.querySelector("[data-media-base-url]"));
const pageBase = frame ? frame.getAttribute("data-media-base-url") : null;
check("page start-up round trip", pageBase && /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/.test(pageBase), pageBase);

const base = await settle(B.core.invoke("media_base_url", {}));
check("command round trip", base.value === pageBase, JSON.stringify(base));

const unknown = await settle(B.core.invoke("no_such_command", {}));
check("unknown command rejects with its text", unknown.error === "command no_such_command not found",
  JSON.stringify(unknown));

const tricky = 'quote " backslash \\ newline \n tab \t 中文 </script> ${x} \u2028';
const failed = await settle(B.core.invoke("smoke_fail", { text: tricky }));
check("error text passes unchanged", failed.error === tricky, JSON.stringify(failed));

const missing = await settle(B.core.invoke("smoke_fail", {}));
check("argument errors reach the page", typeof missing.error === "string" &&
  missing.error.includes("missing required key text"), JSON.stringify(missing));

// Events from a worker thread reach the current listener, in order, and only while it listens.
const got = [];
const unlisten = await B.event.listen("smoke_event", (e) => got.push(e));
const emitted = await settle(B.core.invoke("smoke_emit", { text: tricky, count: 3 }));
await until(() => got.length >= 3);
check("events reach the listener in order", emitted.value === 3 && got.length === 3 &&
  got.every((e, i) => e.event === "smoke_event" && e.payload.n === i && e.payload.text === tricky),
  JSON.stringify(got));
await unlisten();
await B.core.invoke("smoke_emit", { text: "late", count: 2 });
// Events arrive in the order they were sent: once a later one has reached a second listener,
// the two late ones have been handed out too.
const marks = [];
const unlistenMarks = await B.event.listen("smoke_event", (e) => marks.push(e.payload.text));
await B.core.invoke("smoke_emit", { text: "mark", count: 1 });
const marked = await until(() => marks.includes("mark"));
await unlistenMarks();
check("an ended listener gets nothing", marked && got.length === 3, `${got.length} events, marks: ${marks}`);

const big = await settle(B.core.invoke("smoke_big_reply", {}));
const tracks = big.value && big.value.tracks;
check("34 MB reply arrives whole", Array.isArray(tracks) && tracks.length === expected &&
  tracks[expected - 1].title === `曲目 ${expected - 1}`, big.error || (tracks && tracks.length));

// The host checks module calls itself: a call that is not granted is refused.
const refused = await window.webkit.messageHandlers.vedided.postMessage(
  { module: "window", op: "hide", args: "{}" });
check("ungranted operation refused", refused && refused.ok === false &&
  refused.body === "window.hide not allowed", JSON.stringify(refused));
const maximized = await settle(B.window.isMaximized());
check("window.isMaximized", maximized.value === false, JSON.stringify(maximized));
const shellOpen = await settle(B.shell.open("file:///etc/passwd"));
check("shell.open refuses other schemes", typeof shellOpen.error === "string", JSON.stringify(shellOpen));
const update = await settle(B.updater.check());
check("updater check against a manifest of the running version", update.value === null,
  JSON.stringify(update));

// The folder picker runs a nested loop; a synchronous command sent meanwhile waits for it.
const order = [];
const picked = B.core.invoke("pick_library_dir", {}).then((v) => { order.push("picked"); return v; });
const shown = await settle(B.core.invoke("smoke_wait_picker", {}));
check("folder picker shown", shown.value === true, JSON.stringify(shown));
const during = B.core.invoke("media_base_url", {}).then((v) => { order.push("base"); return v; });
// A reply to a later call: by then the host has had the synchronous one, and would have
// answered it first had it not waited.
await settle(B.core.invoke("smoke_wait_picker", {}));
check("synchronous call waits while the picker is open", order.length === 0, order.join(","));
const answering = await settle(B.core.invoke("smoke_answer_picker", { path: libraryDir }));
check("asynchronous call answered while the picker is open", answering.value === null,
  JSON.stringify(answering));
const folder = await settle(picked);
const afterPicker = await settle(during);
check("pick_library_dir gives the chosen folder", folder.value === libraryDir, JSON.stringify(folder));
check("the waiting call ran after the picker", afterPicker.value === pageBase &&
  order.join(",") === "picked,base", order.join(","));

// Library files through the music scheme and through the media server.
const loadAudio = (src) => new Promise((resolve) => {
  const audio = new Audio();
  const timer = setTimeout(() => resolve("timeout"), STEP_MS);
  audio.addEventListener("loadedmetadata", () => { clearTimeout(timer); resolve(audio.duration); });
  audio.addEventListener("error", () => {
    clearTimeout(timer);
    resolve("error " + (audio.error ? audio.error.code : "?"));
  });
  audio.preload = "metadata";
  audio.src = src;
});
const encoded = encodeURIComponent(file);
// WebKitGTK's media engine plays http(s) and blob addresses only, so the scheme is checked with
// a script file of several chunks, which the page loads without CORS as it loads media.
const viaScheme = await new Promise((resolve) => {
  const script = document.createElement("script");
  script.onload = () => resolve(window.__musicSchemeProbe);
  script.onerror = () => resolve("error");
  script.src = "music://localhost/?path=" + encodeURIComponent(scriptFile);
  document.head.appendChild(script);
});
check("file through the music scheme", viaScheme === scriptMarker, viaScheme);
const viaServer = await loadAudio(pageBase + "music?path=" + encoded);
check("audio through the media server", typeof viaServer === "number" && Math.abs(viaServer - 1) < 0.05,
  viaServer);

// The player bar's own audio element plays the file in the real window: it reaches `playing` and
// its position moves past 0 (or the tone ends). Under load the web engine's audio sink in the
// virtual display, which has no sound server, can stop its clock after it started, even with the
// whole file loaded (ready state 4, network idle, position frozen at 0.07 s after a reload too),
// so a fixed position such as 0.2 s measured the machine rather than playback.
const player = document.querySelector('[data-testid="player-bar"] audio');
let playback = "no player element";
// What the element went through, for the detail of a failed check: each media event with the
// time since the play call, the position and the ready and network states.
const mediaLog = [];
if (player) {
  const t0 = performance.now();
  let sawPlaying = false;
  player.addEventListener("playing", () => { sawPlaying = true; });
  const events = ["loadstart", "loadedmetadata", "canplay", "playing", "waiting", "stalled",
    "seeking", "seeked", "pause", "ended", "emptied", "abort", "error"];
  for (const name of events) {
    player.addEventListener(name, () => mediaLog.push(
      `${name}@${Math.round(performance.now() - t0)}ms t=${player.currentTime.toFixed(2)} ` +
      `rs=${player.readyState} ns=${player.networkState}` +
      (player.error ? ` err=${player.error.code}` : "")));
  }
  player.muted = true;
  player.src = pageBase + "music?path=" + encoded;
  const started = await settle(player.play());
  playback = started.error
    ? "play refused: " + started.error
    : await until(() => sawPlaying && (player.currentTime > 0 || player.ended));
  player.pause();
  if (playback !== true) {
    playback = `${playback}; src ${player.currentSrc}; t=${player.currentTime} ` +
      `rs=${player.readyState} ns=${player.networkState}; events: ${mediaLog.slice(-40).join(", ")}`;
  }
}
check("the player's audio element plays a library file", playback === true, playback);

// Digits and spaces come from the page's text font in the real web view, not from the emoji font:
// a line of them is as wide in the body's stack as in its first family alone, which is installed.
const probeSpan = document.createElement("span");
probeSpan.style.cssText = "position:absolute;visibility:hidden;white-space:pre;font-size:16px";
document.body.append(probeSpan);
const widthIn = (family, text) => {
  probeSpan.style.fontFamily = family;
  probeSpan.textContent = text;
  return probeSpan.getBoundingClientRect().width;
};
const stack = getComputedStyle(document.body).fontFamily;
const firstFamily = stack.split(",")[0].trim();
const line = "After the Rain 01.m4a 2021 159.2 KB 0:05";
const fontRatio = widthIn(stack, line) / widthIn(firstFamily, line);
const fontInstalled = widthIn(`${firstFamily}, monospace`, line) !== widthIn("monospace", line);
probeSpan.remove();
check("digits and spaces in the text font", fontInstalled && Math.abs(fontRatio - 1) <= 0.1,
  `${stack}: ${fontRatio}`);

// Local storage persists across runs: the first run stores a theme, the second starts with it.
if (mode === "first") {
  localStorage.setItem("qim.theme", "dark");
  check("theme stored", localStorage.getItem("qim.theme") === "dark");
} else {
  check("local storage survived the restart", localStorage.getItem("qim.theme") === "dark" &&
    document.querySelector(".app-window-dark") !== null, localStorage.getItem("qim.theme"));
  // In the dark theme the web view draws a native select as a light block and opens it as a
  // white menu with the system's blue: every select is the page's own button, its text at 4.5:1
  // or more on what lies under it, and its open list is the page's listbox in the theme's colours.
  const ctx = document.createElement("canvas").getContext("2d");
  const rgba = (c) => {
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "rgba(0, 0, 0, 0)";
    ctx.fillStyle = c;
    ctx.fillRect(0, 0, 1, 1);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data);
  };
  const luminance = ([r, g, b]) => {
    const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const under = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const bg = rgba(getComputedStyle(e).backgroundColor);
      if (bg[3] === 255) return bg;
    }
    return [255, 255, 255, 255];
  };
  const selects = Array.from(document.querySelectorAll('[aria-haspopup="listbox"]'));
  const poor = selects.flatMap((el) => {
    const [l1, l2] = [luminance(rgba(getComputedStyle(el).color)), luminance(under(el))].sort((a, b) => b - a);
    const ratio = (l1 + 0.05) / (l2 + 0.05);
    const look = getComputedStyle(el).appearance;
    return look === "none" && ratio >= 4.5 ? [] : [`${el.getAttribute("aria-label")}: ${look} ${ratio.toFixed(2)}`];
  });
  const native = document.querySelectorAll("select").length;
  check("selects drawn in the theme's colours", selects.length > 0 && poor.length === 0 && native === 0,
    `${selects.length} selects, ${native} native; ${poor.join("; ")}`);

  // The dark theme's card, text and highlight colours on the open list.
  const sort = selects.find((el) => el.getAttribute("aria-label") === "排序") || selects[0];
  let opened = "no select";
  if (sort) {
    sort.click();
    const list = await until(() => document.querySelector('[role="listbox"]'), 5000);
    const active = list && document.getElementById(list.getAttribute("aria-activedescendant"));
    opened = list
      ? [getComputedStyle(list).backgroundColor, getComputedStyle(list).color,
         active ? getComputedStyle(active).backgroundColor : "no highlight"].join(" / ")
      : "no list";
    if (list) list.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await until(() => !document.querySelector('[role="listbox"]'), 5000);
  }
  check("an open select's list in the theme's colours",
    opened === "rgb(21, 26, 36) / rgb(255, 255, 255) / rgb(30, 41, 59)", opened);

  // The search type's tooltip stays on its button but is not there while its list is open, so
  // the window's tooltip cannot cover the list.
  const searchType = selects.find((el) => el.getAttribute("aria-label") === "选择搜索类型");
  let tooltips = "no search type select";
  if (searchType) {
    const closedBefore = searchType.getAttribute("title");
    searchType.click();
    const list = await until(() => document.querySelector('[role="listbox"]'), 5000);
    const whileOpen = searchType.getAttribute("title");
    if (list) list.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await until(() => !document.querySelector('[role="listbox"]'), 5000);
    tooltips = `${closedBefore} / ${list ? whileOpen : "no list"} / ${searchType.getAttribute("title")}`;
  }
  check("the search type's tooltip is away while its list is open", tooltips === "选择搜索类型 / null / 选择搜索类型",
    tooltips);

  // Check boxes and radios are drawn by the page: unticked in the dark box colour with the
  // theme's border (not the engine's white square), ticked in the theme's fill.
  const drawn = ["checkbox", "radio"].flatMap((type) => [false, true].map((checked) => {
    const el = document.createElement("input");
    el.type = type;
    el.checked = checked;
    document.body.append(el);
    const s = getComputedStyle(el);
    const seen = `${type}${checked ? " ticked" : ""}: ${s.appearance} ${s.backgroundColor} ${s.borderTopColor}`;
    el.remove();
    return seen;
  }));
  check("check boxes and radios drawn in the theme's colours", drawn.join("; ") === [
    "checkbox: none rgb(17, 22, 31) rgb(100, 116, 139)",
    "checkbox ticked: none rgb(0, 229, 255) rgb(0, 229, 255)",
    "radio: none rgb(17, 22, 31) rgb(100, 116, 139)",
    "radio ticked: none rgb(0, 229, 255) rgb(0, 229, 255)",
  ].join("; "), drawn.join("; "));

  // The player's bars under real presses, through the X server, the toolkit and the web view.
  // The library is chosen in the settings dialog and scanned, its 30-second tone is played and
  // paused; then presses at 0, 5, 25, 50, 75, 95 and 100 % of each drawn bar (the player bar's
  // progress strip and volume slider, the player view's seek bar and volume pop-over slider)
  // set the value of the point pressed within a point, each fill ends at its knob, and the
  // volume pop-over stays open under a second press that comes before its close and drags on.
  const SHARES = [0, 0.05, 0.25, 0.5, 0.75, 0.95, 1];
  // The section's own deadline, well inside the run's: a step that never comes cannot hold the run
  // past it, and every check of the section is still reported.
  const barsStart = Date.now();
  const barsEnd = barsStart + 300000;
  const within = (fn) => until(fn, Math.max(0, barsEnd - Date.now()));
  const POINT = 0.01 + 1e-9;
  const q = (selector) => document.querySelector(selector);
  const byText = (root, text) =>
    Array.from(root.querySelectorAll("button")).find((b) => b.textContent.trim() === text);
  // The point at `share` of a bar's length (from the left, or from the bottom when it stands),
  // half a pixel inside at its ends, with the share that point really is.
  const pointAt = (r, share) => {
    const inside = (v, from, length) => Math.min(from + length - 0.5, Math.max(from + 0.5, v));
    if (r.width > r.height) {
      const x = inside(r.left + r.width * share, r.left, r.width);
      return { x, y: r.top + r.height / 2, share: (x - r.left) / r.width };
    }
    const y = inside(r.top + r.height * (1 - share), r.top, r.height);
    return { x: r.left + r.width / 2, y, share: (r.bottom - y) / r.height };
  };
  // The presses and releases the page has had, by their time. The events of the X server reach
  // the page a while after they were sent, so every step waits for them before the next.
  const events = { down: [], up: [] };
  window.addEventListener("pointerdown", () => events.down.push(performance.now()), true);
  window.addEventListener("pointerup", () => events.up.push(performance.now()), true);
  const step = (action, at, afterMs = 0) => ({ action, x: at.x, y: at.y, afterMs });
  const count = (steps, action) => steps.filter((s) => s.action === action || s.action === "click").length;
  // Sends the steps and resolves true once the page has had each press and release in them.
  const pointer = async (...steps) => {
    const downs = events.down.length + count(steps, "down");
    const ups = events.up.length + count(steps, "up");
    const sent = await settle(B.core.invoke("smoke_pointer", { steps }));
    return !sent.error && !!(await within(() => events.down.length >= downs && events.up.length >= ups));
  };

  const rootLabel = await within(() => q('[data-testid="settings-library-root"]'));
  const settingsBox = rootLabel && rootLabel.closest('[role="dialog"]');
  if (settingsBox) {
    byText(settingsBox, "选择目录").click();
    await settle(B.core.invoke("smoke_wait_picker", {}));
    await settle(B.core.invoke("smoke_answer_picker", { path: libraryDir }));
    await within(() => rootLabel.textContent.includes(libraryDir));
    byText(settingsBox, "确定").click();
  }
  const title = sliderTrack.replace(/\.wav$/, "");
  const trackRow = await within(() =>
    Array.from(document.querySelectorAll("[data-track-id]")).find((r) => r.textContent.includes(title)));
  const scanDone = await within(() => q('[data-testid="scan-step-complete"][data-status="completed"]'));
  if (scanDone) byText(scanDone.closest('[role="dialog"]'), "确定").click();
  await within(() => !q('[data-testid="scan-step-complete"]'));
  // Makes the long tone the paused current track (a double click on its row, unless it already
  // is): a press at a seek bar's end may end it, and the queue then moves on to the short tone.
  const longToneLoaded = () => {
    const input = q('[data-testid="bar-seek-range"] input');
    return input && !input.disabled && Number(input.max) > 20 && player.duration > 20;
  };
  const holdLongTone = async () => {
    if (!longToneLoaded()) {
      const row = Array.from(document.querySelectorAll("[data-track-id]"))
        .find((r) => r.textContent.includes(title));
      if (!row) return false;
      row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      if (!(await within(longToneLoaded))) return false;
    }
    const pause = q('[data-testid="player-bar"] button[title="暂停"]');
    if (pause) pause.click();
    return !!(await within(() => player.paused));
  };
  const seekable = trackRow && (await holdLongTone());
  check("the player's long tone is listed and loaded", seekable,
    seekable ? "" : trackRow ? "no duration" : "no row");
  if (seekable) {

    // Every position and volume set on the element, with the press it followed and the event
    // being handled: a press on a seek bar sets the position while its "pointerdown" is handled,
    // unlike the page's own restart at the end of the track.
    const sets = [];
    let pressNo = 0;
    for (const key of ["currentTime", "volume"]) {
      const own = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, key);
      Object.defineProperty(player, key, {
        configurable: true,
        get() { return own.get.call(this); },
        set(value) {
          sets.push({ key, value, press: pressNo, during: window.event ? window.event.type : null });
          own.set.call(this, value);
        },
      });
    }
    const setBy = (press, key) => within(() => sets.find((s) =>
      s.press === press && s.key === key && (key === "volume" || s.during === "pointerdown")));
    // Presses the bar at every share (after `before`); stops at a press that sets nothing.
    const pressAlong = async (bar, key, scale, what, before) => {
      const off = [];
      for (const share of SHARES) {
        if (before) await before();
        if (!bar()) {
          off.push(`no bar to press at ${share}`);
          break;
        }
        const at = pointAt(bar().getBoundingClientRect(), share);
        const press = ++pressNo;
        const set = (await pointer(step("click", at))) && (await setBy(press, key));
        if (!set) {
          off.push(`${at.share.toFixed(3)} set nothing`);
          break;
        }
        if (!(Math.abs(set.value / scale - at.share) <= POINT)) {
          off.push(`${at.share.toFixed(3)} set ${(set.value / scale).toFixed(3)}`);
        }
      }
      check(`${what}: presses land within a point`, off.length === 0, off.join("; "));
    };
    // Holds a press at 40 % of the bar: its fill ends at the knob's centre.
    const fillAtKnob = async (bar, what) => {
      if (!bar()) return check(`${what}: the fill ends at the knob`, false, "no bar");
      const at = pointAt(bar().getBoundingClientRect(), 0.4);
      await pointer(step("down", at));
      const drawn = await within(() => {
        const b = bar();
        const fill = b && b.querySelector("[data-range-fill]");
        const knob = b && b.querySelector("[data-range-knob]");
        if (!fill || !knob) return null;
        const [r, f, k] = [b, fill, knob].map((el) => el.getBoundingClientRect());
        const standing = r.height > r.width;
        const end = standing ? f.top : f.right;
        const centre = standing ? k.top + k.height / 2 : k.left + k.width / 2;
        const share = standing ? f.height / r.height : f.width / r.width;
        return Math.abs(share - at.share) <= POINT && Math.abs(end - centre) <= 1 ? { end, centre } : null;
      });
      await pointer(step("up", at));
      check(`${what}: the fill ends at the knob`, drawn,
        drawn ? JSON.stringify(drawn) : "no knob at the fill's end");
    };

    const barSeek = () => q('[data-testid="bar-seek-range"]');
    const barVolume = () => q('[data-testid="bar-volume-range"]');
    await pressAlong(barSeek, "currentTime", player.duration, "player bar progress");
    await fillAtKnob(barSeek, "player bar progress");
    await pressAlong(barVolume, "volume", 1, "player bar volume");
    await fillAtKnob(barVolume, "player bar volume");

    check("the long tone is current again for the player view", await holdLongTone());
    q('[data-testid="player-bar-track"]').click();
    const view = await within(() => q('[role="dialog"][aria-label="播放器"]'));
    const viewSeek = () => q('[data-testid="seek-range"]');
    const slider = () => q('[data-testid="volume-range"]');
    // The pop-over closes after each release: once it has, it is opened again.
    const reopenVolume = async () => {
      await within(() => !slider());
      view.querySelector('button[title="音量"]').click();
      await within(slider);
    };
    if (view) {
      await pressAlong(viewSeek, "currentTime", player.duration, "player view seek bar");
      await fillAtKnob(viewSeek, "player view seek bar");
      await pressAlong(slider, "volume", 1, "player view volume", reopenVolume);
      await reopenVolume();
      await fillAtKnob(slider, "player view volume");

      // Press, let go and press again 150 ms later, spaced so by the smoke program, then drag.
      // A second press that a loaded machine hands the page after the close was due is tried
      // again.
      const TRIES = 20;
      let again = null;
      let late = 0;
      for (let i = 0; i < TRIES && again === null; i++) {
        await reopenVolume();
        if (!slider()) break;
        const r = slider().getBoundingClientRect();
        const [from, to] = [pointAt(r, 0.3), pointAt(r, 0.7)];
        // A mark once the close after the release was due: its timer starts after the page's own
        // (a window listener runs after the page's handlers), so it fires after it.
        let due = false;
        window.addEventListener("pointerup", () => setTimeout(() => (due = true), 300), { once: true });
        await pointer(step("down", from), step("up", from), step("down", from, 150));
        const gap = events.down[events.down.length - 1] - events.up[events.up.length - 1];
        if (!(gap < 300)) {
          late++;
          await pointer(step("up", from));
          continue;
        }
        await within(() => due);
        const openWhenDue = await new Promise((resolve) =>
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(slider() !== null))));
        const press = ++pressNo;
        const moves = [1, 2, 3, 4].map((k) =>
          step("move", { x: from.x, y: from.y + ((to.y - from.y) * k) / 4 }));
        await pointer(...moves);
        const dragged = openWhenDue && !!(await within(() => sets.some((s) =>
          s.press === press && s.key === "volume" && Math.abs(s.value - to.share) <= POINT)));
        const openAfterDrag = slider() !== null;
        await pointer(step("up", to));
        const closed = !!(await within(() => !slider()));
        again = { tries: i + 1, gap: Math.round(gap), openWhenDue, dragged, openAfterDrag, closed };
      }
      // A machine that never hands the page the second press in time cannot show the case; that
      // is said, not failed (the browser scenario holds the case itself).
      check("the volume pop-over stays open under a second press and its drag sets the volume",
        late === TRIES || (again && again.openWhenDue && again.dragged && again.openAfterDrag && again.closed),
        late === TRIES ? `not driven: no second press reached the page within 300 ms in ${TRIES} tries`
          : JSON.stringify(again));
      view.querySelector('button[title="收起播放器"]').click();
      check("the player's bars pressed within the section's deadline", Date.now() <= barsEnd,
        `${Math.round((Date.now() - barsStart) / 1000)} s`);
    } else {
      check("the player view opens", false);
    }
  }
}

// Navigating away from the app origin (as a dropped file would) is refused by the host: once it
// has been asked about a page on the local server, the page is still this one (and the smoke
// program checks at its end that no other page ever started to load). The web view itself
// already refuses file addresses from script, without asking the host.
const before = location.href;
location.href = awayUrl;
const asked = await until(async () => (await B.core.invoke("smoke_navigations", {})).asked.includes(awayUrl));
check("navigation away refused", asked && location.href === before && !!window.__VEDIDED__,
  `${location.href}; asked: ${!!asked}`);

return JSON.stringify(checks);
