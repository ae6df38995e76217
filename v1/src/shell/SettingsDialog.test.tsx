import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider } from "../foundation/ThemeProvider";
import { THEME_STORAGE_KEY, THEMES } from "../foundation/theme";
import { SettingsDialog } from "./SettingsDialog";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("SettingsDialog panels", () => {
  it("keep the light scheme and the light control colours in the dark theme; the radios stay radios", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "dark");
    const onSave = vi.fn();
    render(
      <ThemeProvider>
        <SettingsDialog
          open
          onClose={() => {}}
          libraryRoot=""
          autoStart={false}
          closeAction="exit"
          aiIncludeLyrics={false}
          onSave={onSave}
        />
      </ThemeProvider>,
    );
    expect(document.documentElement.style.colorScheme).toBe("dark");
    const sections = Array.from(document.querySelectorAll("section"));
    expect(sections).toHaveLength(4);
    for (const s of sections) {
      expect(s.style.colorScheme).toBe("light");
      expect(s.style.getPropertyValue("--checkbox-bg")).toBe(THEMES.light.checkboxBg);
      expect(s.style.getPropertyValue("--checkbox-border")).toBe(THEMES.light.checkboxBorder);
      expect(s.style.getPropertyValue("--checkbox-box")).toBe(THEMES.light.inputBg);
    }
    const exit = screen.getByRole("radio", { name: /直接退出应用/ }) as HTMLInputElement;
    const tray = screen.getByRole("radio", { name: /最小化到系统托盘/ }) as HTMLInputElement;
    expect([exit.checked, tray.checked]).toEqual([true, false]);
    fireEvent.click(screen.getByText("最小化到系统托盘"));
    expect([exit.checked, tray.checked]).toEqual([false, true]);
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    expect(onSave).toHaveBeenCalledWith("", false, "minimize_to_tray", false);
  });
});
