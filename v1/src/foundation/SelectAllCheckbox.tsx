// The "Select all" checkbox of a list page: checked when every row is, half-set when some are.
import { useEffect, useRef } from "react";

export function SelectAllCheckbox({
  checked,
  indeterminate,
  onChange,
}: {
  checked: boolean;
  indeterminate: boolean;
  onChange: (checked: boolean) => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = indeterminate;
  }, [indeterminate]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label="Select all"
      checked={checked}
      onChange={(e) => onChange(e.target.checked)}
    />
  );
}
