import { useRef, type CSSProperties, type InputHTMLAttributes, type ReactNode, type Ref } from "react";
import { useTheme } from "./ThemeProvider";

export interface TextInputProps extends InputHTMLAttributes<HTMLInputElement> {
  leftSlot?: ReactNode;
  rightSlot?: ReactNode;
  ref?: Ref<HTMLInputElement>;
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) ref.current = value;
}

/** A text input row with optional slots; `className` styles the row, the rest goes to the input. */
export function TextInput({ leftSlot, rightSlot, className, ref, ...rest }: TextInputProps) {
  const { config } = useTheme();
  const input = useRef<HTMLInputElement | null>(null);
  const vars = {
    "--ti-bg": config.inputBg,
    "--ti-border": config.inputBorder,
    "--ti-accent": config.accent,
    "--ti-text": config.text,
    "--ti-muted": config.textMuted,
  } as CSSProperties;
  return (
    <div
      className={[
        "flex h-10 w-full items-center gap-2 rounded-xl border px-3 text-sm shadow-sm",
        "bg-(--ti-bg) border-(--ti-border) focus-within:border-(--ti-accent)",
        className,
      ]
        .filter(Boolean)
        .join(" ")}
      style={vars}
      onClick={(e) => {
        if (e.target !== input.current) input.current?.focus();
      }}
    >
      {leftSlot}
      <input
        type="text"
        {...rest}
        ref={(el) => {
          input.current = el;
          assignRef(ref, el);
        }}
        className="min-w-0 flex-1 bg-transparent text-(--ti-text) outline-none placeholder:text-(--ti-muted)"
      />
      {rightSlot}
    </div>
  );
}
