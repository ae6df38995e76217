// A select over a fixed list of [value, label] choices, drawn wholly by the page: a button that
// shows the chosen label and opens a listbox in the theme's colours. The web views' own popup
// lists ignore the page's colours (the desktop window shows a white menu with the system's blue),
// so the list is the page's too; keys and roles follow a select's.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type SyntheticEvent,
} from "react";
import { createPortal } from "react-dom";
import { Check } from "lucide-react";
import { listboxKeyAction, typeAheadMatch, type ListboxKeyAction } from "./listboxKeys";
import { placeList } from "./placeList";
import { centreWithin, revealWithin } from "./scrollWithin";
import { colorSchemeOf } from "./theme";
import { useTheme } from "./ThemeProvider";

export interface OptionSelectProps<V extends string> {
  options: readonly (readonly [V, string])[];
  value: V;
  onChange: (value: V) => void;
  "aria-label": string;
  title?: string;
  className?: string;
  style?: CSSProperties;
  disabled?: boolean;
}

/** A type-ahead run ends after this long without a key. */
export const TYPE_AHEAD_MS = 500;
/** The open list is never taller than this (px); longer lists scroll. */
export const LIST_MAX_HEIGHT = 288;

const stop = (e: SyntheticEvent) => e.stopPropagation();

export function OptionSelect<V extends string>({
  options,
  value,
  onChange,
  disabled,
  className,
  style,
  title,
  "aria-label": label,
}: OptionSelectProps<V>) {
  const { theme, config } = useTheme();
  const listId = useId();
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const typed = useRef("");
  const typedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // As a native select does, the first option shows as chosen when the value is none of them.
  const found = options.findIndex(([v]) => v === value);
  const chosen = found >= 0 ? found : 0;
  const count = options.length;
  const highlighted = Math.min(active, count - 1);
  const optionId = (i: number) => `${listId}-${i}`;

  const close = (refocus: boolean) => {
    setOpen(false);
    typed.current = "";
    if (refocus) button.current?.focus({ preventScroll: true });
  };
  const openAt = (i: number) => {
    setActive(i);
    setOpen(true);
  };
  const choose = (i: number) => {
    close(true);
    const picked = options[i];
    if (picked && picked[0] !== value) onChange(picked[0]);
  };

  const run = (action: ListboxKeyAction) => {
    switch (action.kind) {
      case "highlight":
        return open ? setActive(action.active) : openAt(action.active);
      case "choose":
        return choose(action.index);
      case "dismiss":
        return close(true);
      case "leave":
        return close(true);
      case "type": {
        typed.current = action.typed;
        clearTimeout(typedTimer.current);
        typedTimer.current = setTimeout(() => (typed.current = ""), TYPE_AHEAD_MS);
        const match = typeAheadMatch(
          options.map((o) => o[1]),
          open ? highlighted : chosen,
          action.typed,
        );
        if (open) {
          if (match >= 0) setActive(match);
        } else openAt(match >= 0 ? match : chosen);
        return;
      }
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const action = listboxKeyAction(
      { open, active: open ? highlighted : chosen, count, typed: typed.current },
      { key: e.key, altKey: e.altKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey },
    );
    if (action.kind === "ignore") return;
    run(action);
    // Tab keeps its default: the focus, given back to the button, moves on from there.
    if (action.kind === "leave") return;
    e.preventDefault();
    // Escape and the other keys belong to the list: a dialog around it must not close on them.
    e.stopPropagation();
  };

  useEffect(() => () => clearTimeout(typedTimer.current), []);
  useEffect(() => {
    if (open && (disabled || count === 0)) close(false);
  });

  // Placed before the first paint and again whenever the window or anything around it scrolls.
  useLayoutEffect(() => {
    const l = list.current;
    const b = button.current;
    if (!open || !l || !b) return;
    const place = () => {
      l.style.width = "";
      l.style.maxHeight = `${LIST_MAX_HEIGHT}px`;
      const borders = l.offsetHeight - l.clientHeight;
      const natural = { width: l.offsetWidth, height: Math.min(l.scrollHeight + borders, LIST_MAX_HEIGHT) };
      const r = b.getBoundingClientRect();
      const viewport = { width: document.documentElement.clientWidth, height: window.innerHeight };
      const p = placeList({ left: r.left, top: r.top, width: r.width, height: r.height }, natural, viewport);
      Object.assign(l.style, {
        left: `${p.left}px`,
        top: `${p.top}px`,
        width: `${p.width}px`,
        maxHeight: `${Math.min(p.maxHeight, LIST_MAX_HEIGHT)}px`,
      });
    };
    l.style.fontSize = getComputedStyle(b).fontSize;
    place();
    const picked = l.querySelector<HTMLElement>('[aria-selected="true"]');
    if (picked) centreWithin(l, picked, "auto");
    l.focus({ preventScroll: true });
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && l.contains(e.target)) return;
      place();
    };
    window.addEventListener("resize", place);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, [open]);

  useLayoutEffect(() => {
    const el = open ? document.getElementById(optionId(highlighted)) : null;
    if (el && list.current) revealWithin(list.current, el);
  });

  // A press anywhere but on the button or the list closes the list without a change.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (button.current?.contains(t) || list.current?.contains(t)) return;
      close(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);

  const listbox = (
    <ul
      ref={list}
      id={listId}
      role="listbox"
      aria-label={label}
      aria-activedescendant={optionId(highlighted)}
      tabIndex={-1}
      className="scrollbar-thin fixed top-0 left-0 z-[200] overflow-y-auto rounded-lg border py-1 shadow-lg outline-none"
      style={{
        backgroundColor: config.cardBg,
        borderColor: config.border,
        color: config.text,
        colorScheme: colorSchemeOf(theme),
      }}
      onKeyDown={onKeyDown}
      onBlur={(e) => {
        const to = e.relatedTarget as Node | null;
        if (!to || !(list.current?.contains(to) || button.current?.contains(to))) close(false);
      }}
      // The list belongs to its select: presses and clicks in it reach no handler around it
      // (a row's click, a popover's outside press), and the focus stays on the list.
      onPointerDown={stop}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      onClick={stop}
    >
      {options.map(([, text], i) => (
        <li
          key={i}
          id={optionId(i)}
          role="option"
          aria-selected={i === chosen}
          className="flex cursor-default items-center gap-3 px-3 py-1.5 whitespace-nowrap"
          style={{
            backgroundColor: i === highlighted ? config.hoverBg : undefined,
            fontWeight: i === chosen ? 500 : undefined,
          }}
          onMouseMove={() => {
            if (i !== highlighted) setActive(i);
          }}
          onClick={() => choose(i)}
        >
          <span className="min-w-0 flex-1">{text}</span>
          <Check
            size={14}
            aria-hidden="true"
            className="shrink-0"
            style={{ color: config.accent, visibility: i === chosen ? "visible" : "hidden" }}
          />
        </li>
      ))}
    </ul>
  );

  return (
    <>
      <button
        ref={button}
        type="button"
        className={`page-select ${className ?? ""}`}
        style={style}
        // The tooltip names the button; while its list is open it would cover the list's first
        // choices (the desktop window keeps it up until the pointer moves), so it is left out then.
        title={open ? undefined : title}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => (open ? close(true) : openAt(chosen))}
        onKeyDown={onKeyDown}
      >
        {/* Every label in one grid cell, only the chosen one visible: the button is as wide as
            the widest choice, as a native select is, and keeps its width when the choice changes. */}
        <span className="grid min-w-0">
          {options.map(([, text], i) => (
            <span
              key={i}
              aria-hidden={i === chosen ? undefined : true}
              className={`col-start-1 row-start-1 truncate ${i === chosen ? "" : "invisible"}`}
            >
              {text}
            </span>
          ))}
        </span>
      </button>
      {open ? createPortal(listbox, document.body) : null}
    </>
  );
}
