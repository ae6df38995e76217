import type { ThemeKey } from "./theme";

export interface ChipColors {
  background: string;
  color: string;
}

/**
 * Colours of a tag chip: solid when active, else a tint of the colour (a #rrggbb text with a
 * two-digit hex alpha appended).
 */
export function tagChipColors(color: string, active: boolean, theme: ThemeKey): ChipColors {
  if (active) return { background: color, color: "#ffffff" };
  if (theme === "dark") return { background: color + "30", color };
  return { background: color + "15", color: color + "90" };
}
