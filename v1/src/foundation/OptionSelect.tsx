// A select over a fixed list of [value, label] choices.
import type { CSSProperties } from "react";

export interface OptionSelectProps<V extends string> {
  options: readonly (readonly [V, string])[];
  value: V;
  onChange: (value: V) => void;
  "aria-label": string;
  title?: string;
  className?: string;
  style?: CSSProperties;
}

export function OptionSelect<V extends string>({ options, value, onChange, ...rest }: OptionSelectProps<V>) {
  return (
    <select {...rest} value={value} onChange={(e) => onChange(e.target.value as V)}>
      {options.map(([v, label]) => (
        <option key={v} value={v}>
          {label}
        </option>
      ))}
    </select>
  );
}
