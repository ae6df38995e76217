import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { THEME_STORAGE_KEY } from "../foundation/theme";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { TitleBar } from "./TitleBar";
import { HelpDialog } from "./HelpDialog";
import { checkForUpdates, updateQuestion } from "./updateCheck";
import { PRODUCT_PAGE_URL } from "./site";

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

describe("TitleBar", () => {
  it("the maximise button follows only its own presses and the first question", async () => {
    const ops: string[] = [];
    installFakeHost(
      {},
      {
        window: {
          isMaximized: async () => false,
          maximize: async () => void ops.push("maximize"),
          unmaximize: async () => void ops.push("unmaximize"),
          minimize: async () => void ops.push("minimize"),
          close: async () => void ops.push("close"),
        },
      },
    );
    render(
      <ThemeProvider>
        <TitleBar />
      </ThemeProvider>,
    );
    expect(screen.queryByTitle("使用说明")).toBeNull();
    fireEvent.click(await screen.findByTitle("最大化"));
    fireEvent.click(await screen.findByTitle("还原"));
    await screen.findByTitle("最大化");
    fireEvent.click(screen.getByTitle("最小化"));
    fireEvent.click(screen.getByTitle("关闭"));
    await waitFor(() => expect(ops).toEqual(["maximize", "unmaximize", "minimize", "close"]));
  });

  it("the theme menu switches the theme and closes on an outside press", () => {
    render(
      <ThemeProvider>
        <TitleBar onOpenReadme={() => {}} />
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByTitle("换肤"));
    expect(screen.getByText("雾蓝白").parentElement!.textContent).toBe("雾蓝白√");
    fireEvent.click(screen.getByText("可爱粉"));
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("netease");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByTitle("换肤"));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("update check", () => {
  function host(check: () => unknown, yes = true) {
    const shown: { text: string; options: Record<string, unknown> }[] = [];
    const opened: string[] = [];
    installFakeHost(
      {},
      {
        updater: { check: async () => check() },
        dialog: {
          message: async (text: unknown, options: unknown) => (
            shown.push({ text: text as string, options: options as Record<string, unknown> }),
            yes
          ),
        },
        shell: { open: async (url: unknown) => void opened.push(url as string) },
      },
    );
    return { shown, opened };
  }

  it.each([
    [true, 0],
    [false, 1],
  ])("with nothing newer (silent %s) shows %i dialogs", async (silent, n) => {
    const { shown } = host(() => null);
    await checkForUpdates(silent);
    expect(shown).toHaveLength(n);
    if (n) expect(shown[0]).toMatchObject({ text: "当前已是最新版本", options: { title: "检查更新" } });
  });

  it("an offer is asked about even when silent; Yes opens the product page", async () => {
    const { shown, opened } = host(() => ({ version: "0.7.0", notes: "" }));
    await checkForUpdates(true);
    expect(shown[0]).toMatchObject({
      text: updateQuestion("0.7.0", null),
      options: { title: "发现新版本", kind: "info", buttons: "yesNo" },
    });
    expect(shown[0].text).toBe("发现新版本 0.7.0\n\n更新内容：暂无更新说明\n\n是否前往官网下载新版本？");
    expect(opened).toEqual([PRODUCT_PAGE_URL]);
  });

  it.each([
    [true, 0],
    [false, 1],
  ])("a failure (silent %s) shows %i dialogs", async (silent, n) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { shown } = host(() => Promise.reject("offline"));
    await checkForUpdates(silent);
    expect(shown.map((s) => s.text)).toEqual(n ? ["检查更新失败: offline"] : []);
  });
});

describe("HelpDialog", () => {
  it("a parent row only expands or collapses; a leaf shows its body; links go through the command", async () => {
    const h = installFakeHost({ open_external_link: () => null });
    const { rerender } = render(
      <ThemeProvider>
        <HelpDialog isOpen onClose={() => {}} />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("help-body").textContent).toContain("欢迎使用 Vedided！");
    fireEvent.click(screen.getByTestId("help-row-features"));
    expect(screen.queryByTestId("help-row-features-prepare")).toBeNull();
    expect(screen.getByTestId("help-body").textContent).toContain("欢迎使用 Vedided！");
    fireEvent.click(screen.getByTestId("help-row-faq"));
    fireEvent.click(screen.getByText(PRODUCT_PAGE_URL));
    await act(async () => {});
    expect(h.calls).toEqual([{ cmd: "open_external_link", args: { url: PRODUCT_PAGE_URL } }]);
    // Selection and expansion survive closing and reopening.
    rerender(
      <ThemeProvider>
        <HelpDialog isOpen={false} onClose={() => {}} />
      </ThemeProvider>,
    );
    rerender(
      <ThemeProvider>
        <HelpDialog isOpen onClose={() => {}} />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("help-body").textContent).toContain("扫描很慢怎么办？");
    expect(screen.queryByTestId("help-row-features-prepare")).toBeNull();
  });
});
