import type { ButtonHTMLAttributes } from "react";
import { useTheme } from "./ThemeProvider";
import { tagChipColors } from "./tint";

export interface TagChipProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
  /** #rrggbb; the theme's accent when absent. */
  color?: string;
}

export function TagChip({ active = false, color, className, style, ...rest }: TagChipProps) {
  const { theme, config } = useTheme();
  const colors = tagChipColors(color || config.accent, active, theme);
  return (
    <button
      {...rest}
      className={["rounded-full px-2 py-0.5 text-xs font-medium transition-opacity hover:opacity-80", className]
        .filter(Boolean)
        .join(" ")}
      style={{ backgroundColor: colors.background, color: colors.color, ...style }}
    />
  );
}
