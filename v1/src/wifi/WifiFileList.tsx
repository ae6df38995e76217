// The file list of the Wi-Fi view: its header with the page's select-all, the selection counts,
// search, tag filter and sort; one page of rows; the pager. Peer texts are shown as text only.
import { Music2, X } from "lucide-react";
import type { LibraryStateV2, TrackV2, WifiLibraryFile } from "../foundation/records";
import { OptionSelect } from "../foundation/OptionSelect";
import { SelectAllCheckbox } from "../foundation/SelectAllCheckbox";
import { SortControls } from "../foundation/SortControls";
import { useTheme } from "../foundation/ThemeProvider";
import { FIELD_SEARCH_OPTIONS } from "../library/searchFieldOptions";
import { WifiTagFilter } from "./WifiTagFilter";
import {
  ROWS_PER_PAGE,
  kindTail,
  lyricStem,
  fileStem,
  isLyricFile,
  orderedTags,
  type FileKindCounts,
  type RowPage,
  type SortOrder,
  type WifiSearchField,
  type WifiSortKey,
  type WifiTagFilter as Filter,
} from "./wifiFiles";

const SORT_KEYS: [WifiSortKey, string][] = [
  ["name", "文件名"],
  ["size", "文件大小"],
  ["lastModified", "修改时间"],
];

export interface WifiFileListProps {
  page: RowPage;
  visible: readonly WifiLibraryFile[];
  loading: boolean;
  selection: ReadonlySet<string>;
  selectionCounts: FileKindCounts;
  existing: (f: WifiLibraryFile) => boolean;
  lookup: ReadonlyMap<string, TrackV2>;
  tagState: LibraryStateV2 | null;
  searchField: WifiSearchField;
  searchText: string;
  tagFilter: Filter;
  sortKey: WifiSortKey;
  order: SortOrder;
  onSearchField: (field: WifiSearchField) => void;
  onSearchText: (text: string) => void;
  onTagFilter: (filter: Filter) => void;
  onSortKey: (key: WifiSortKey) => void;
  onOrder: (order: SortOrder) => void;
  onToggle: (relPath: string) => void;
  onSelectPage: (relPaths: string[], on: boolean) => void;
  onPage: (page: number) => void;
}

export function WifiFileList(p: WifiFileListProps) {
  const { config } = useTheme();
  const lyricStems = new Set(p.visible.filter(isLyricFile).map((f) => lyricStem(f.relPath)));
  const onPage = p.page.rows.filter((f) => p.selection.has(f.relPath)).length;
  const all = p.page.rows.length > 0 && onPage === p.page.rows.length;
  const some = onPage > 0 && !all;
  const control = { backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text };

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div
        className="flex flex-wrap items-center gap-2 border-b px-3 py-2 text-sm"
        style={{ borderColor: config.border }}
      >
        <SelectAllCheckbox
          checked={all}
          indeterminate={some}
          onChange={(on) =>
            p.onSelectPage(
              p.page.rows.map((f) => f.relPath),
              on,
            )
          }
        />
        <span className="font-semibold">文件列表</span>
        {p.selection.size > 0 && (
          <span style={{ color: config.textSecondary }} data-testid="wifi-selection">
            已选：{p.selectionCounts.songs} 首歌曲{kindTail(p.selectionCounts)}
          </span>
        )}
        <span className="ml-auto flex flex-wrap items-center gap-2">
          <OptionSelect
            aria-label="搜索范围"
            className="h-8 rounded-lg border px-1"
            style={control}
            options={FIELD_SEARCH_OPTIONS}
            value={p.searchField}
            onChange={p.onSearchField}
          />
          <span className="relative">
            <input
              className="h-8 w-44 rounded-lg border px-2 pr-7"
              style={control}
              placeholder="搜索..."
              value={p.searchText}
              onChange={(e) => p.onSearchText(e.target.value)}
            />
            {p.searchText && (
              <button
                type="button"
                aria-label="清除搜索"
                className="absolute top-1/2 right-1.5 -translate-y-1/2"
                onClick={() => p.onSearchText("")}
              >
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </span>
          {p.tagState && p.tagState.tagGroups.length > 0 && (
            <WifiTagFilter state={p.tagState} filter={p.tagFilter} onChange={p.onTagFilter} />
          )}
          <SortControls
            options={SORT_KEYS}
            sortKey={p.sortKey}
            order={p.order}
            onSortKey={p.onSortKey}
            onToggleOrder={() => p.onOrder(p.order === "asc" ? "desc" : "asc")}
            selectStyle={control}
            selectClassName="h-8 rounded-lg border px-1"
            buttonClassName="rounded-lg p-1.5"
            iconSize={16}
            namedButton
          />
        </span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto" data-testid="wifi-rows">
        {p.loading ? (
          <div className="p-6 text-center text-sm" style={{ color: config.textMuted }}>
            加载中...
          </div>
        ) : p.page.rows.length === 0 ? (
          <div className="p-6 text-center text-sm" style={{ color: config.textMuted }}>
            没有文件
          </div>
        ) : (
          p.page.rows.map((f, i) => {
            const track = p.lookup.get(f.relPath);
            const selected = p.selection.has(f.relPath);
            const title = track?.title || f.title || f.relPath;
            const artist = track?.artist || f.artist || "";
            const album = track?.album || f.album || "";
            const tags = orderedTags(p.tagState, track);
            const byline = [artist, album].filter(Boolean).join(" · ");
            const n = (p.page.page - 1) * ROWS_PER_PAGE + i + 1;
            return (
              <div
                key={f.relPath}
                data-wifi-row={f.relPath}
                aria-selected={selected}
                className="flex cursor-pointer items-center gap-3 px-3 py-2 text-sm"
                style={{
                  backgroundColor: selected
                    ? config.trackSelectedBg
                    : i % 2 === 0
                      ? config.trackEvenBg
                      : config.zebraBg,
                }}
                onClick={() => p.onToggle(f.relPath)}
              >
                <span className="w-10 shrink-0 text-right text-xs" style={{ color: config.textMuted }}>
                  {n}
                </span>
                <input
                  type="checkbox"
                  aria-label={title}
                  checked={selected}
                  onChange={() => p.onToggle(f.relPath)}
                  onClick={(e) => e.stopPropagation()}
                />
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2">
                    <span className="truncate">{title}</span>
                    {p.existing(f) && (
                      <span
                        className="shrink-0 rounded px-1.5 text-xs"
                        style={{ backgroundColor: "#f59e0b20", color: "#b45309" }}
                      >
                        已存在
                      </span>
                    )}
                    {lyricStems.has(fileStem(f.relPath)) && (
                      <span title="有歌词" className="shrink-0" style={{ color: config.accent }}>
                        <Music2 size={12} aria-label="有歌词" />
                      </span>
                    )}
                  </div>
                  <div className="flex items-center gap-2 truncate text-xs" style={{ color: config.textSecondary }}>
                    {byline || tags.length > 0 ? (
                      <>
                        {byline && <span className="truncate">{byline}</span>}
                        {tags.slice(0, 3).map((t) => (
                          <span
                            key={t.id}
                            className="shrink-0 rounded-full px-1.5"
                            style={{ color: t.color, backgroundColor: t.color + "20" }}
                          >
                            {t.name}
                          </span>
                        ))}
                        {tags.length > 3 && <span>+{tags.length - 3}</span>}
                      </>
                    ) : (
                      <span className="truncate">{f.relPath}</span>
                    )}
                  </div>
                </div>
              </div>
            );
          })
        )}
      </div>
      {p.page.pages > 1 && (
        <nav
          aria-label="文件分页"
          className="flex items-center justify-between border-t px-3 py-2 text-xs"
          style={{ borderColor: config.border }}
        >
          <span>共 {p.page.total} 首歌曲</span>
          <span className="flex items-center gap-2">
            <button
              type="button"
              className="rounded border px-2 py-1 disabled:opacity-50"
              disabled={p.page.page <= 1}
              onClick={() => p.onPage(p.page.page - 1)}
            >
              上一页
            </button>
            <span>
              {p.page.page} / {p.page.pages}
            </span>
            <button
              type="button"
              className="rounded border px-2 py-1 disabled:opacity-50"
              disabled={p.page.page >= p.page.pages}
              onClick={() => p.onPage(p.page.page + 1)}
            >
              下一页
            </button>
          </span>
        </nav>
      )}
    </section>
  );
}
