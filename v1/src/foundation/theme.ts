// The three colour themes and how the stored choice is read and written.

export type ThemeKey = "light" | "dark" | "netease";

export const THEME_KEYS: readonly ThemeKey[] = ["light", "dark", "netease"];

/** Local storage key of the chosen theme. */
export const THEME_STORAGE_KEY = "qim.theme";

export interface ThemeConfig {
  background: string;
  sidebarBg: string;
  cardBg: string;
  inputBg: string;
  text: string;
  textSecondary: string;
  textMuted: string;
  sidebarText: string;
  sidebarActiveText: string;
  paginationText: string;
  paginationDisabled: string;
  accent: string;
  accentText: string;
  border: string;
  divideColor: string;
  sidebarBorder: string;
  borderLight: string;
  inputBorder: string;
  paginationBorder: string;
  hoverBg: string;
  sidebarActiveBg: string;
  trackActiveBg: string;
  trackSelectedBg: string;
  trackHoverBg: string;
  zebraBg: string;
  trackEvenBg: string;
  playerProgressBg: string;
  playerProgressBgColor: string;
  playerProgressFill: string;
  playerButton: string;
  playerButtonHover: string;
  volumeSlider: string;
  checkboxBorder: string;
  checkboxBg: string;
  checkboxText: string;
  buttonPrimaryBg: string;
  buttonPrimaryHover: string;
  buttonPrimaryText: string;
  buttonSecondaryBg: string;
  buttonSecondaryHover: string;
  buttonSecondaryText: string;
  paginationHoverBg: string;
  paginationActiveBg: string;
  paginationActiveText: string;
  /** Opacity of disabled entries, 0 to 1. */
  disabledOpacity: number;
  scrollbarTrackColor: string;
  scrollbarThumbColor: string;
  scrollbarThumbHoverColor: string;
}

export const THEMES: Readonly<Record<ThemeKey, ThemeConfig>> = {
  light: {
    background: "#f8fafc",
    sidebarBg: "#f1f5f9",
    cardBg: "#ffffff",
    inputBg: "#ffffff",
    text: "#334155",
    textSecondary: "#64748b",
    textMuted: "#94a3b8",
    sidebarText: "#475569",
    sidebarActiveText: "#64748b",
    paginationText: "#64748b",
    paginationDisabled: "#cbd5e1",
    accent: "#64748b",
    accentText: "#64748b",
    border: "#e2e8f0",
    divideColor: "#e2e8f0",
    sidebarBorder: "#e2e8f0",
    borderLight: "#f1f5f9",
    inputBorder: "#cbd5e1",
    paginationBorder: "#e2e8f0",
    hoverBg: "#e2e8f0",
    sidebarActiveBg: "#e2e8f0",
    trackActiveBg: "#e2e8f0",
    trackSelectedBg: "#e8eef4",
    trackHoverBg: "#f1f5f9",
    zebraBg: "#f8fafc",
    trackEvenBg: "#ffffff",
    playerProgressBg: "#e2e8f0",
    playerProgressBgColor: "#e2e8f0",
    playerProgressFill: "#64748b",
    playerButton: "#64748b",
    playerButtonHover: "#475569",
    volumeSlider: "#64748b",
    checkboxBorder: "#cbd5e1",
    checkboxBg: "#64748b",
    checkboxText: "white",
    buttonPrimaryBg: "#64748b",
    buttonPrimaryHover: "#475569",
    buttonPrimaryText: "white",
    buttonSecondaryBg: "#e2e8f0",
    buttonSecondaryHover: "#cbd5e1",
    buttonSecondaryText: "#475569",
    paginationHoverBg: "#e2e8f0",
    paginationActiveBg: "#64748b",
    paginationActiveText: "white",
    disabledOpacity: 0.4,
    scrollbarTrackColor: "#e2e8f0",
    scrollbarThumbColor: "#94a3b8",
    scrollbarThumbHoverColor: "#64748b",
  },
  dark: {
    background: "#0B0E14",
    sidebarBg: "#06080B",
    cardBg: "#151A24",
    inputBg: "#11161F",
    text: "#ffffff",
    textSecondary: "#94A3B8",
    textMuted: "#64748B",
    sidebarText: "#94A3B8",
    sidebarActiveText: "#00E5FF",
    paginationText: "#94A3B8",
    paginationDisabled: "#475569",
    accent: "#00E5FF",
    accentText: "#00E5FF",
    border: "#161B22",
    divideColor: "#161B22",
    sidebarBorder: "#161B22",
    borderLight: "#0F1419",
    inputBorder: "#1E242C",
    paginationBorder: "#161B22",
    hoverBg: "#1E293B",
    sidebarActiveBg: "#1E293B",
    trackActiveBg: "#1E293B",
    trackSelectedBg: "#151A24",
    trackHoverBg: "#11161F",
    zebraBg: "#0B0E14",
    trackEvenBg: "#11161F",
    playerProgressBg: "#11161F",
    playerProgressBgColor: "#11161F",
    playerProgressFill: "#00E5FF",
    playerButton: "#64748B",
    playerButtonHover: "#00E5FF",
    volumeSlider: "#00E5FF",
    // The dark input colour would leave an unticked box invisible on the dark cards and rows;
    // the muted text colour outlines it at 3:1 or more on every dark background.
    checkboxBorder: "#64748B",
    checkboxBg: "#00E5FF",
    checkboxText: "#0B0E14",
    buttonPrimaryBg: "#00E5FF",
    buttonPrimaryHover: "#00B8CC",
    buttonPrimaryText: "#0B0E14",
    buttonSecondaryBg: "#11161F",
    buttonSecondaryHover: "#1A1F2A",
    // Lighter than the muted text so that the label reads at 4.5:1 on the button.
    buttonSecondaryText: "#94A3B8",
    paginationHoverBg: "#11161F",
    paginationActiveBg: "#00E5FF",
    paginationActiveText: "#0B0E14",
    disabledOpacity: 0.4,
    scrollbarTrackColor: "#06080B",
    scrollbarThumbColor: "#11161F",
    scrollbarThumbHoverColor: "#1E242C",
  },
  netease: {
    background: "#f8f5f5",
    sidebarBg: "#f0e8e8",
    cardBg: "#ffffff",
    inputBg: "#ffffff",
    text: "#333333",
    textSecondary: "#666666",
    textMuted: "#999999",
    sidebarText: "#4a4a4a",
    sidebarActiveText: "#c62f2f",
    paginationText: "#666666",
    paginationDisabled: "#cccccc",
    accent: "#c62f2f",
    accentText: "#c62f2f",
    border: "#e8e0e0",
    divideColor: "#e8e0e0",
    sidebarBorder: "#e0d5d5",
    borderLight: "#f5f0f0",
    inputBorder: "#ddd5d5",
    paginationBorder: "#e0d5d5",
    hoverBg: "#e8e0e0",
    sidebarActiveBg: "#e8e0e0",
    trackActiveBg: "#fff0f0",
    trackSelectedBg: "#e8f0f8",
    trackHoverBg: "#f8f3f3",
    zebraBg: "#faf7f7",
    trackEvenBg: "#ffffff",
    playerProgressBg: "#e0d5d5",
    playerProgressBgColor: "#e0d5d5",
    playerProgressFill: "#c62f2f",
    playerButton: "#666666",
    playerButtonHover: "#c62f2f",
    volumeSlider: "#999999",
    checkboxBorder: "#d0c8c8",
    checkboxBg: "#c62f2f",
    checkboxText: "white",
    buttonPrimaryBg: "#c62f2f",
    buttonPrimaryHover: "#d64545",
    buttonPrimaryText: "white",
    buttonSecondaryBg: "#f5f0f0",
    buttonSecondaryHover: "#e8e0e0",
    buttonSecondaryText: "#4a4a4a",
    paginationHoverBg: "#e8e0e0",
    paginationActiveBg: "#666666",
    paginationActiveText: "white",
    disabledOpacity: 0.4,
    scrollbarTrackColor: "#f0e8e8",
    scrollbarThumbColor: "#d0c8c8",
    scrollbarThumbHoverColor: "#b0a8a8",
  },
};

/** The theme a stored value stands for; older values "white" and "red" are still understood. */
export function themeFromStored(value: string | null | undefined): ThemeKey {
  if (value === "white") return "light";
  if (value === "red") return "netease";
  if (value === "light" || value === "dark" || value === "netease") return value;
  return "light";
}

/** The theme to start with; unreadable storage gives `light`. */
export function readStoredTheme(storage: () => Storage = () => window.localStorage): ThemeKey {
  try {
    return themeFromStored(storage().getItem(THEME_STORAGE_KEY));
  } catch {
    return "light";
  }
}

/** Stores the chosen theme; a failing write is ignored. */
export function writeStoredTheme(theme: ThemeKey, storage: () => Storage = () => window.localStorage): void {
  try {
    storage().setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // The choice still applies for this session.
  }
}

/** Sets the custom properties that the scrollbar styles read. */
export function applyScrollbarColors(config: ThemeConfig, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--scrollbar-track", config.scrollbarTrackColor);
  root.style.setProperty("--scrollbar-thumb", config.scrollbarThumbColor);
  root.style.setProperty("--scrollbar-thumb-hover", config.scrollbarThumbHoverColor);
}

/** A drawing on a 24-unit grid in `colour` as a CSS image. */
function strokeImage(colour: string, path: string, width: number): string {
  const svg =
    `<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='${colour}' ` +
    `stroke-width='${width}' stroke-linecap='round' stroke-linejoin='round'><path d='${path}'/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

/**
 * The custom properties that the page's own controls are drawn with (index.css): the selects'
 * arrow, and the check boxes' and radios' border, box, fill, tick, dash and disabled opacity.
 * The theme provider sets them on the root; a panel with fixed colours sets its own.
 */
export function controlColorVars(config: ThemeConfig): Record<string, string> {
  return {
    "--select-arrow": strokeImage(config.textSecondary, "m6 9 6 6 6-6", 2.5),
    "--checkbox-border": config.checkboxBorder,
    "--checkbox-box": config.inputBg,
    "--checkbox-bg": config.checkboxBg,
    "--checkbox-tick": strokeImage(config.checkboxText, "m5 12.5 4.5 4.5L19 7.5", 3),
    "--checkbox-dash": strokeImage(config.checkboxText, "M6 12h12", 3),
    "--checkbox-disabled-opacity": String(config.disabledOpacity),
  };
}

/** The colour scheme of what the browser still draws itself (scrollbars, text carets). */
export function colorSchemeOf(theme: ThemeKey): "dark" | "light" {
  return theme === "dark" ? "dark" : "light";
}

/** Sets the theme's colour scheme and the custom properties of the page's own controls on the root. */
export function applyControlColors(
  theme: ThemeKey,
  config: ThemeConfig,
  root: HTMLElement = document.documentElement,
): void {
  root.style.colorScheme = colorSchemeOf(theme);
  for (const [name, value] of Object.entries(controlColorVars(config))) root.style.setProperty(name, value);
}

/** The colour of links on a theme's cards: readable (4.5:1 or more) on `cardBg` and `hoverBg`. */
export function linkColor(theme: ThemeKey): string {
  return theme === "dark" ? "#60a5fa" : "#2563eb";
}

/** Colours of a selected choice (a pressed toggle button): the primary button's, readable in every theme. */
export function selectedColors(config: ThemeConfig): { backgroundColor: string; color: string; borderColor: string } {
  return {
    backgroundColor: config.buttonPrimaryBg,
    color: config.buttonPrimaryText,
    borderColor: config.buttonPrimaryBg,
  };
}

/**
 * Colours of a message strip ("info" green, "error" red) that keep their meaning in every theme
 * and read at 4.5:1 or more: light tints in the light themes, dark ones in the dark theme.
 */
export function noticeColors(theme: ThemeKey, kind: "info" | "error"): { backgroundColor: string; color: string } {
  if (theme === "dark") {
    return kind === "error"
      ? { backgroundColor: "#3b1219", color: "#fca5a5" }
      : { backgroundColor: "#0f2a1f", color: "#86efac" };
  }
  return kind === "error"
    ? { backgroundColor: "#fee2e2", color: "#b91c1c" }
    : { backgroundColor: "#dcfce7", color: "#15803d" };
}
