import type { ButtonHTMLAttributes, CSSProperties } from "react";
import { useTheme } from "./ThemeProvider";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "sm" | "md";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const SIZE: Record<ButtonSize, string> = { sm: "h-9 px-3", md: "h-10 px-4" };

// Theme-coloured variants read their colours from custom properties so that hover works in CSS.
const VARIANT: Record<ButtonVariant, string> = {
  primary: "bg-(--btn-bg) hover:bg-(--btn-hover) text-(--btn-text) shadow-sm",
  secondary: "bg-(--btn-bg) hover:bg-(--btn-hover) text-(--btn-text)",
  danger: "bg-rose-600 hover:bg-rose-700 text-white shadow-sm",
  ghost: "bg-transparent hover:bg-(--btn-hover) text-(--btn-text)",
};

export function Button({ variant = "secondary", size = "md", className, style, ...rest }: ButtonProps) {
  const { config } = useTheme();
  const vars: Record<ButtonVariant, Record<string, string>> = {
    primary: {
      "--btn-bg": config.buttonPrimaryBg,
      "--btn-hover": config.buttonPrimaryHover,
      "--btn-text": config.buttonPrimaryText,
    },
    secondary: {
      "--btn-bg": config.buttonSecondaryBg,
      "--btn-hover": config.buttonSecondaryHover,
      "--btn-text": config.buttonSecondaryText,
    },
    danger: {},
    ghost: { "--btn-hover": config.hoverBg, "--btn-text": config.text },
  };
  const classes = [
    "inline-flex items-center justify-center gap-2 rounded-xl text-sm font-medium transition-colors",
    "focus:outline-none focus-visible:ring-2 focus-visible:ring-indigo-500",
    "disabled:opacity-50 disabled:pointer-events-none",
    SIZE[size],
    VARIANT[variant],
    className,
  ];
  return (
    <button
      {...rest}
      className={classes.filter(Boolean).join(" ")}
      style={{ ...(vars[variant] as CSSProperties), ...style }}
    />
  );
}
