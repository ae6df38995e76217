import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { THEME_STORAGE_KEY } from "../foundation/theme";
import { installFakeHost } from "../foundation/fakeBridge.testutil";
import { AppShell } from "./AppShell";

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete (globalThis as Record<string, unknown>).__VEDIDED__;
});

describe("AppShell start-up", () => {
  it.each([
    [{ libraryRoot: "/home/u/Music" }, "/home/u/Music"],
    [{ libraryRoot: null }, "未设置曲库目录"],
    [{ libraryRoot: "   " }, "未设置曲库目录"],
  ])("asks once for the settings and the media base URL (%o)", async (settings, shown) => {
    localStorage.setItem(THEME_STORAGE_KEY, "dark");
    const host = installFakeHost({ load_settings: () => settings, media_base_url: () => "http://127.0.0.1:7/" });
    const { container } = render(
      <ThemeProvider>
        <AppShell />
      </ThemeProvider>,
    );
    await screen.findByText(shown);
    const frame = container.firstElementChild as HTMLElement;
    await waitFor(() => expect(frame.dataset.mediaBaseUrl).toBe("http://127.0.0.1:7/"));
    expect(frame.classList.contains("app-window") && frame.classList.contains("app-window-dark")).toBe(true);
    expect(host.calls.map((c) => c.cmd).sort()).toEqual(["load_settings", "media_base_url"]);
  });
});
