import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook } from "@testing-library/react";
import {
  readStoredTheme,
  themeFromStored,
  THEME_KEYS,
  THEME_STORAGE_KEY,
  THEMES,
  type ThemeConfig,
  type ThemeKey,
} from "./theme";
import { ThemeProvider, useTheme } from "./ThemeProvider";
import { tagChipColors } from "./tint";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("stored theme", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["netease", "netease"],
    ["white", "light"],
    ["red", "netease"],
    ["blue", "light"],
    ["Dark", "light"],
    ["", "light"],
    [null, "light"],
  ] as const)("%s starts in %s", (stored, theme) => {
    expect(themeFromStored(stored)).toBe(theme);
  });

  it("unreadable storage gives light", () => {
    expect(
      readStoredTheme(() => {
        throw new Error("denied");
      }),
    ).toBe("light");
  });

  it("every theme defines every role", () => {
    const roles = Object.keys(THEMES.light).sort();
    for (const key of THEME_KEYS) expect(Object.keys(THEMES[key]).sort()).toEqual(roles);
    expect(roles).toHaveLength(48);
  });
});

const wrapper = ({ children }: { children: React.ReactNode }) => <ThemeProvider>{children}</ThemeProvider>;

describe("ThemeProvider", () => {
  it("starts from a legacy value without rewriting it, and stores a picked theme at once", () => {
    localStorage.setItem(THEME_STORAGE_KEY, "red");
    const { result } = renderHook(() => useTheme(), { wrapper });
    expect(result.current.theme).toBe("netease");
    expect(result.current.config).toBe(THEMES.netease);
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("red");

    act(() => result.current.setTheme("dark"));
    expect(result.current.theme).toBe("dark");
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe("dark");
  });

  it("sets the scrollbar properties at start and on every change", () => {
    const root = document.documentElement.style;
    const expectVars = (c: ThemeConfig) => {
      expect(root.getPropertyValue("--scrollbar-track")).toBe(c.scrollbarTrackColor);
      expect(root.getPropertyValue("--scrollbar-thumb")).toBe(c.scrollbarThumbColor);
      expect(root.getPropertyValue("--scrollbar-thumb-hover")).toBe(c.scrollbarThumbHoverColor);
    };
    const { result } = renderHook(() => useTheme(), { wrapper });
    expectVars(THEMES.light);
    act(() => result.current.setTheme("netease"));
    expectVars(THEMES.netease);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["netease", "light"],
  ] as const)("in %s the page's controls take the theme's colours and the %s scheme", (theme, scheme) => {
    localStorage.setItem(THEME_STORAGE_KEY, theme);
    renderHook(() => useTheme(), { wrapper });
    const root = document.documentElement.style;
    const c = THEMES[theme as ThemeKey];
    expect(root.colorScheme).toBe(scheme);
    expect(root.getPropertyValue("--checkbox-border")).toBe(c.checkboxBorder);
    expect(root.getPropertyValue("--checkbox-bg")).toBe(c.checkboxBg);
    expect(root.getPropertyValue("--checkbox-box")).toBe(c.inputBg);
    expect(root.getPropertyValue("--checkbox-disabled-opacity")).toBe(String(c.disabledOpacity));
    // The tick, the dash and the select's arrow are drawn in the theme's colours.
    expect(decodeURIComponent(root.getPropertyValue("--checkbox-tick"))).toContain(`stroke='${c.checkboxText}'`);
    expect(decodeURIComponent(root.getPropertyValue("--checkbox-dash"))).toContain(`stroke='${c.checkboxText}'`);
    expect(decodeURIComponent(root.getPropertyValue("--select-arrow"))).toContain(`stroke='${c.textSecondary}'`);
  });

  it("keeps working when the choice cannot be stored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const { result } = renderHook(() => useTheme(), { wrapper });
    act(() => result.current.setTheme("dark"));
    expect(result.current.theme).toBe("dark");
  });

  it("useTheme outside the provider fails", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Bare() {
      useTheme();
      return null;
    }
    expect(() => render(<Bare />)).toThrow("useTheme must be used within a ThemeProvider");
  });
});

describe("tag chip tints", () => {
  it.each([
    ["#ef4444", false, "light", "#ef444415", "#ef444490"],
    ["#ef4444", false, "netease", "#ef444415", "#ef444490"],
    ["#ef4444", false, "dark", "#ef444430", "#ef4444"],
    ["#ef4444", true, "light", "#ef4444", "#ffffff"],
    ["#00E5FF", true, "dark", "#00E5FF", "#ffffff"],
  ] as const)("%s active=%s in %s", (color, active, theme, background, text) => {
    expect(tagChipColors(color, active, theme)).toEqual({ background, color: text });
  });
});
