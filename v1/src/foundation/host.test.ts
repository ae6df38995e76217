import { afterEach, describe, expect, it, vi } from "vitest";
import { installDragRegions, invokeCommand, isDesktop, listenEvent, NOT_IN_HOST_MESSAGE } from "./host";
import { confirmDialog } from "./confirm";
import { installFakeHost } from "./fakeBridge.testutil";

const g = globalThis as Record<string, unknown>;

afterEach(() => {
  delete g.__VEDIDED__;
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

describe("bridge detection", () => {
  const invoke = (tag: string) => async (cmd: string) => `${tag}:${cmd}`;
  it.each([
    [
      "legacy namespace first",
      { host: { invoke: invoke("host") }, core: { invoke: invoke("core") }, invoke: invoke("root") },
      "host:x",
    ],
    ["then core", { host: {}, core: { invoke: invoke("core") }, invoke: invoke("root") }, "core:x"],
    ["then the bridge itself", { core: { invoke: 1 }, invoke: invoke("root") }, "root:x"],
  ])("%s", async (_name, bridge, reply) => {
    g.__VEDIDED__ = bridge;
    expect(isDesktop()).toBe(true);
    await expect(invokeCommand("x")).resolves.toBe(reply);
  });

  it.each([
    ["no bridge", undefined],
    ["a bridge without invoke", { core: {} }],
    ["invoke that is not a function", { invoke: "yes" }],
    [
      "a throwing lookup",
      Object.defineProperty({}, "host", {
        get() {
          throw new Error("boom");
        },
      }),
    ],
  ])("%s is not the desktop, and a call fails at once", async (_name, bridge) => {
    g.__VEDIDED__ = bridge;
    expect(isDesktop()).toBe(false);
    await expect(invokeCommand("load_settings")).rejects.toThrow(NOT_IN_HOST_MESSAGE);
  });
});

describe("invokeCommand", () => {
  it("sends the name and the argument object, {} when omitted", async () => {
    const host = installFakeHost({ a: () => 1, b: (args) => args });
    await invokeCommand("a");
    await expect(invokeCommand("b", { libraryRoot: "/m" })).resolves.toEqual({ libraryRoot: "/m" });
    expect(host.calls).toEqual([
      { cmd: "a", args: {} },
      { cmd: "b", args: { libraryRoot: "/m" } },
    ]);
  });

  it.each([["media server not started"], ["无法解析缓存文件格式"], [""]])(
    "rejects with the error text %j itself",
    async (text) => {
      installFakeHost({
        x: () => {
          throw text;
        },
      });
      const failure = await invokeCommand("x").catch((e: unknown) => e);
      expect(failure).toBe(text);
    },
  );

  it("a synchronous throw of the bridge becomes a rejection", async () => {
    g.__VEDIDED__ = {
      core: {
        invoke: () => {
          throw "bad";
        },
      },
    };
    await expect(invokeCommand("x")).rejects.toBe("bad");
  });
});

describe("listenEvent", () => {
  it("delivers payloads until ended, even if the native side keeps sending", async () => {
    const handlers: ((e: unknown) => void)[] = [];
    g.__VEDIDED__ = {
      event: {
        listen: async (_n: string, h: (e: unknown) => void) => {
          handlers.push(h);
          return () => {
            throw new Error("already gone");
          };
        },
      },
    };
    const got: unknown[] = [];
    const end = await listenEvent("e", (p) => got.push(p));
    handlers[0]({ event: "e", payload: { n: 1 } });
    end();
    end();
    handlers[0]({ event: "e", payload: { n: 2 } });
    expect(got).toEqual([{ n: 1 }]);
  });
});

describe("confirmDialog", () => {
  // The test DOM has no confirmation box of its own.
  const stubConfirm = (answer: boolean) => {
    const fn = vi.fn((_m?: string) => answer);
    Object.defineProperty(window, "confirm", { value: fn, configurable: true, writable: true });
    return fn;
  };

  it.each([
    ["Yes", true],
    ["No", false],
  ])("native question answered %s", async (_a, answer) => {
    const message = vi.fn(async () => answer);
    installFakeHost({}, { dialog: { message } });
    const webConfirm = stubConfirm(false);
    await expect(confirmDialog("删除该标签？")).resolves.toBe(answer);
    expect(message).toHaveBeenCalledWith("删除该标签？", { title: "确认", kind: "warning", buttons: "yesNo" });
    expect(webConfirm).not.toHaveBeenCalled();
  });

  it.each([
    [
      "the host dialog fails",
      () => installFakeHost({}, { dialog: { message: async () => Promise.reject("no display") } }),
    ],
    ["the host has no dialog module", () => installFakeHost()],
    ["there is no host", () => undefined],
  ])("falls back to the web view's box when %s", async (_name, setup) => {
    setup();
    const webConfirm = stubConfirm(true);
    await expect(confirmDialog("确定？")).resolves.toBe(true);
    expect(webConfirm).toHaveBeenCalledWith("确定？");
  });
});

describe("drag regions", () => {
  function press(el: Element, detail = 1, button = 0) {
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button, detail }));
  }

  it("a left press on the marked element itself moves the window; a double press toggles maximise", () => {
    const startDragging = vi.fn(async () => {});
    const toggleMaximize = vi.fn(async () => {});
    installFakeHost({}, { window: { startDragging, toggleMaximize } });
    document.body.innerHTML =
      '<div id="bar" data-drag-region><span id="child">t</span><button id="btn" data-drag-region>x</button></div>';
    const uninstall = installDragRegions(document);
    const bar = document.getElementById("bar")!;
    press(bar);
    press(bar, 2);
    press(bar, 1, 2);
    press(document.getElementById("child")!);
    press(document.getElementById("btn")!);
    uninstall();
    press(bar);
    expect(startDragging).toHaveBeenCalledTimes(1);
    expect(toggleMaximize).toHaveBeenCalledTimes(1);
  });
});
