import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import {
  applyControlColors,
  applyScrollbarColors,
  readStoredTheme,
  THEMES,
  writeStoredTheme,
  type ThemeConfig,
  type ThemeKey,
} from "./theme";

export interface ThemeContextValue {
  theme: ThemeKey;
  config: ThemeConfig;
  setTheme: (theme: ThemeKey) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children?: ReactNode }) {
  const [theme, setThemeState] = useState<ThemeKey>(() => readStoredTheme());

  const setTheme = useCallback((next: ThemeKey) => {
    setThemeState(next);
    writeStoredTheme(next);
  }, []);

  useLayoutEffect(() => {
    applyScrollbarColors(THEMES[theme]);
    applyControlColors(theme, THEMES[theme]);
  }, [theme]);

  const value = useMemo(() => ({ theme, config: THEMES[theme], setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}

/**
 * Gives its children the light theme's colours whatever theme the page shows, for panels that
 * keep fixed light colours; switching the theme still reaches the page's provider.
 */
export function LightThemeScope({ children }: { children?: ReactNode }) {
  const outer = useTheme();
  const value = useMemo(() => ({ ...outer, theme: "light" as const, config: THEMES.light }), [outer]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
