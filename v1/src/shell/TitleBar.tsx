import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { CircleHelp, Copy, Minus, RefreshCw, Shirt, Square, X } from "lucide-react";
import { appWindow, dragRegion, isDesktop } from "../foundation/host";
import { useTheme } from "../foundation/ThemeProvider";
import type { ThemeKey } from "../foundation/theme";
import { checkForUpdates } from "./updateCheck";

export interface TitleBarProps {
  className?: string;
  children?: ReactNode;
  onOpenReadme?: () => void;
}

const THEME_ENTRIES: readonly { key: ThemeKey; label: string }[] = [
  { key: "light", label: "雾蓝白" },
  { key: "dark", label: "科技黑" },
  { key: "netease", label: "可爱粉" },
];

const CLOSE_RED = "oklch(63.7% 0.237 25.331)";

function run(op: () => Promise<unknown>, failure: string) {
  if (!isDesktop()) return;
  op().catch((e: unknown) => console.error(failure, e));
}

/** The window's own title bar: drag area, theme menu, help, update check and window buttons. */
export function TitleBar({ className, children, onOpenReadme }: TitleBarProps) {
  const { theme, config, setTheme } = useTheme();
  const [isMaximized, setIsMaximized] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const themeArea = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    appWindow.isMaximized().then(
      (m) => {
        if (live) setIsMaximized(m === true);
      },
      (e: unknown) => console.error("Failed to get window state:", e),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!menuOpen) return;
    const onDown = (e: MouseEvent) => {
      if (themeArea.current && e.target instanceof Node && themeArea.current.contains(e.target)) return;
      setMenuOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [menuOpen]);

  const toggleMaximize = () => {
    if (!isDesktop()) return;
    const op = isMaximized ? appWindow.unmaximize : appWindow.maximize;
    op().then(
      () => setIsMaximized(!isMaximized),
      (e: unknown) => console.error("Failed to maximize/unmaximize window:", e),
    );
  };

  const vars = { "--tb-muted": config.textMuted, "--tb-hover": config.hoverBg } as CSSProperties;
  const button = "flex h-full w-12 items-center justify-center text-(--tb-muted) transition-colors duration-150";
  return (
    <div
      {...dragRegion}
      className={["flex h-10 shrink-0 items-stretch select-none", className].filter(Boolean).join(" ")}
      style={{ ...vars, backgroundColor: config.background }}
    >
      <div {...dragRegion} className="flex h-full flex-1 items-center p-2">
        {children}
      </div>
      <div ref={themeArea} className="relative h-full">
        <button
          type="button"
          title="换肤"
          className={`${button} hover:bg-(--tb-hover)`}
          onClick={() => setMenuOpen((o) => !o)}
        >
          <Shirt size={18} aria-hidden="true" />
        </button>
        {menuOpen ? (
          <div
            role="menu"
            className="absolute top-full right-0 z-50 w-24 rounded-lg border py-1 shadow-lg"
            style={{ backgroundColor: config.cardBg, borderColor: config.border }}
          >
            {THEME_ENTRIES.map(({ key, label }) => (
              <button
                key={key}
                type="button"
                role="menuitem"
                className={`flex w-full items-center justify-between px-3 py-2 text-left text-sm hover:bg-(--tb-hover) ${
                  key === theme ? "font-medium" : ""
                }`}
                style={{ color: key === theme ? config.accent : config.text }}
                onClick={() => {
                  setTheme(key);
                  setMenuOpen(false);
                }}
              >
                <span>{label}</span>
                {key === theme ? <span>√</span> : null}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {onOpenReadme ? (
        <button type="button" title="使用说明" className={`${button} hover:bg-(--tb-hover)`} onClick={onOpenReadme}>
          <CircleHelp size={18} aria-hidden="true" />
        </button>
      ) : null}
      <button
        type="button"
        title="检查更新"
        className={`${button} hover:bg-(--tb-hover)`}
        onClick={() => void checkForUpdates(false)}
      >
        <RefreshCw size={18} aria-hidden="true" />
      </button>
      <button
        type="button"
        title="最小化"
        className={`${button} hover:bg-(--tb-hover)`}
        onClick={() => run(appWindow.minimize, "Failed to minimize window:")}
      >
        <Minus size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        title={isMaximized ? "还原" : "最大化"}
        className={`${button} hover:bg-(--tb-hover)`}
        onClick={toggleMaximize}
      >
        {isMaximized ? <Copy size={16} aria-hidden="true" /> : <Square size={16} aria-hidden="true" />}
      </button>
      <button
        type="button"
        title="关闭"
        className={`${button} hover:bg-(--tb-close) hover:text-white`}
        style={{ ["--tb-close" as string]: CLOSE_RED }}
        onClick={() => run(appWindow.close, "Failed to close window:")}
      >
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
