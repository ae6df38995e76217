import { useEffect, useState } from "react";
import { dragRegion } from "../foundation/host";
import { loadSettings, mediaBaseUrl } from "../foundation/commands";
import { useTheme } from "../foundation/ThemeProvider";
import type { Settings } from "../foundation/records";

/**
 * The window frame and the start-up calls: the settings and the media server's base URL are
 * asked for once, without waiting for each other.
 */
export function AppShell() {
  const { theme, config } = useTheme();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [mediaBase, setMediaBase] = useState("");

  useEffect(() => {
    let live = true;
    loadSettings().then(
      (s) => {
        if (live) setSettings(s);
      },
      (e: unknown) => console.error("[DEBUG] 加载设置失败:", e),
    );
    mediaBaseUrl().then(
      (url) => {
        if (live) setMediaBase(url);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const libraryRoot = settings?.libraryRoot?.trim() ?? "";
  return (
    <div
      className={["app-window flex h-full flex-col", theme === "dark" ? "app-window-dark" : ""].join(" ").trim()}
      style={{ backgroundColor: config.background, color: config.text }}
      data-media-base-url={mediaBase || undefined}
    >
      <header {...dragRegion} className="flex h-10 shrink-0 items-center px-4 text-sm font-medium select-none">
        Vedided
      </header>
      <main className="flex min-h-0 flex-1 items-center justify-center text-sm">
        {settings ? (
          <span style={{ color: libraryRoot ? config.textSecondary : config.textMuted }} title={libraryRoot || undefined}>
            {libraryRoot || "未设置曲库目录"}
          </span>
        ) : null}
      </main>
    </div>
  );
}
