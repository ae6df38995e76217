// The library view's place in the shell. The shell hands it everything in `LibraryViewProps`;
// the sidebar and the track list (with the list pipeline) render from those props.
import { useTheme } from "../foundation/ThemeProvider";
import { Button } from "../foundation/Button";
import { dragRegion } from "../foundation/host";
import type { LibraryViewProps } from "./types";

/** How many names the interim list shows; the real track list pages its rows. */
const SHOWN_NAMES = 200;

/**
 * Until the library view exists: the root with the scan and settings entries at the left, and the
 * names of the loaded tracks in the main column.
 */
export function LibraryArea(props: LibraryViewProps) {
  const { config } = useTheme();
  const { allTracks, libraryRoot, actions, sidebarWidth, titleBar } = props;
  const shown = allTracks.slice(0, SHOWN_NAMES);
  return (
    <div className="flex min-h-0 flex-1">
      <aside
        className="relative flex shrink-0 flex-col gap-3 border-r p-3"
        style={{ width: sidebarWidth, backgroundColor: config.sidebarBg, borderColor: config.sidebarBorder, color: config.sidebarText }}
      >
        <div {...dragRegion} className="flex h-8 items-center text-sm font-semibold">
          Vedided
        </div>
        <div className="truncate text-xs" title={libraryRoot || undefined} data-testid="library-root">
          {libraryRoot || "未设置曲库目录"}
        </div>
        <div className="flex gap-2">
          <Button size="sm" variant="primary" onClick={actions.onScanFolder}>
            扫描
          </Button>
          <Button size="sm" variant="secondary" onClick={actions.onOpenLibrarySettings}>
            设置
          </Button>
        </div>
        <div
          role="separator"
          aria-orientation="vertical"
          className="absolute top-0 right-0 h-full w-1 cursor-col-resize"
          onMouseDown={actions.onResizeStart}
        />
      </aside>
      <main className="flex min-w-0 flex-1 flex-col">
        {titleBar}
        <div className="scrollbar-thin min-h-0 flex-1 overflow-y-auto px-4 py-2 text-sm">
          <div className="mb-2 text-xs" style={{ color: config.textMuted }} data-testid="track-count">
            共 {allTracks.length} 首
          </div>
          <ul data-testid="track-names">
            {shown.map((t) => (
              <li key={t.id} className="truncate border-b py-1.5" style={{ borderColor: config.divideColor }} title={t.relPath}>
                {t.name}
              </li>
            ))}
          </ul>
        </div>
      </main>
    </div>
  );
}
