import { memo, useEffect, useMemo, useRef, useState, type CSSProperties, type Ref } from "react";
import { FileText, Info, Music, NotebookPen, Plus } from "lucide-react";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { HighlightText } from "./HighlightText";
import {
  lookupText,
  matchingLyricLines,
  normalizeSearchText,
  shouldHighlight,
  stripLineStamps,
  type TrackLyrics,
} from "./searchText";
import { fileStem, formatFileSize, formatLastPlayed, formatModifiedTime } from "./trackFormat";
import { getTrackStory, getTrackTags, tagChipColor, tagIndex, type TagIndex } from "../tags/tagModel";
import { TagToggleChooser } from "../tags/TagToggleChooser";

export interface TrackRowProps {
  track: TrackV2;
  selected: boolean;
  active: boolean;
  even: boolean;
  state: LibraryStateV2;
  /** The document's tag index, when the list holds one (saves a rebuild per row). */
  index?: TagIndex;
  playCount?: number;
  lastPlayed?: number;
  searchValue: string;
  searchType: string;
  visibleFields: readonly string[];
  trackLyrics: TrackLyrics;
  onToggleSelected: () => void;
  onDoubleClick: () => void;
  onSetTags: (tagIds: string[]) => void;
  onOpenMeta: () => void;
  onDelete?: () => void;
  onMoveToDirectory: (track: TrackV2) => void;
  onAddToPlaylist?: (track: TrackV2) => void;
}

function sameSet(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  const s = new Set(a);
  return b.every((x) => s.has(x));
}

function TrackRowImpl(props: TrackRowProps) {
  const { track, selected, active, even, state, searchValue, searchType, visibleFields, trackLyrics } = props;
  const { config } = useTheme();
  const index = useMemo(() => props.index ?? tagIndex(state), [props.index, state]);
  const tags = useMemo(() => getTrackTags(state, track, index), [state, track, index]);
  const story = getTrackStory(state, track);
  const lyric = lookupText(trackLyrics, track.id) ?? "";
  const lyricLines = useMemo(
    () => (searchType === "lyric" && searchValue ? matchingLyricLines(lyric, searchValue) : []),
    [searchType, searchValue, lyric],
  );

  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [picker, setPicker] = useState<string[] | null>(null);
  const [pickerSearch, setPickerSearch] = useState("");
  const menuRef = useRef<HTMLDivElement>(null);
  const pickerRef = useRef<HTMLDivElement>(null);
  const plusRef = useRef<HTMLButtonElement>(null);

  const shownTagIds = tags.map((t) => t.tag.id);
  const pickerRefState = useRef({ picker, shownTagIds, onSetTags: props.onSetTags });
  pickerRefState.current = { picker, shownTagIds, onSetTags: props.onSetTags };

  useEffect(() => {
    if (!menu) return;
    const onDown = (e: PointerEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setMenu(null);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [menu]);

  const pickerOpen = picker !== null;
  useEffect(() => {
    if (!pickerOpen) return;
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (pickerRef.current?.contains(target) || plusRef.current?.contains(target)) return;
      const { picker: working, shownTagIds: current, onSetTags } = pickerRefState.current;
      if (working && !sameSet(working, current)) onSetTags(working);
      setPicker(null);
      setPickerSearch("");
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [pickerOpen]);

  const background = active
    ? config.trackActiveBg
    : selected
      ? config.trackSelectedBg
      : even
        ? config.trackEvenBg
        : config.zebraBg;
  const title = track.title?.trim() ?? "";
  const titleLine =
    shouldHighlight("title", searchType, searchValue) && track.title ? (
      <HighlightText text={track.title} keyword={searchValue} />
    ) : shouldHighlight("fileName", searchType, searchValue) ? (
      <HighlightText text={fileStem(track.name)} keyword={searchValue} />
    ) : (
      title || fileStem(track.name)
    );
  const storyMatches =
    (searchType === "story" || searchType === "all") &&
    searchValue !== "" &&
    normalizeSearchText(story).includes(normalizeSearchText(searchValue));

  const choose = (action: () => void) => () => {
    setMenu(null);
    action();
  };

  return (
    <div
      data-track-id={track.id}
      className="group relative flex items-start gap-3 px-4 py-2 transition-colors hover:bg-(--row-hover)"
      style={{ backgroundColor: background, "--row-hover": config.trackHoverBg, color: config.text } as CSSProperties}
      onDoubleClick={() => {
        window.getSelection()?.removeAllRanges();
        props.onDoubleClick();
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <input
        type="checkbox"
        className="mt-1"
        checked={selected}
        onChange={props.onToggleSelected}
        onDoubleClick={(e) => e.stopPropagation()}
        aria-label="选择"
      />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 truncate text-sm font-medium">
          {track.isVirtualTrack && track.trackIndex !== undefined ? (
            <span className="shrink-0 rounded bg-blue-100 px-1.5 text-[10px] text-blue-600">
              Track {track.trackIndex}
            </span>
          ) : null}
          <span className="truncate">{titleLine}</span>
        </div>
        <div className="truncate text-xs" style={{ color: config.textMuted }}>
          {track.artist || track.album ? (
            <>
              {track.artist ? (
                shouldHighlight("artist", searchType, searchValue) ? (
                  <HighlightText text={track.artist} keyword={searchValue} />
                ) : (
                  track.artist
                )
              ) : null}
              {track.artist && track.album ? " · " : null}
              {track.album ? (
                shouldHighlight("album", searchType, searchValue) ? (
                  <HighlightText text={track.album} keyword={searchValue} />
                ) : (
                  track.album
                )
              ) : null}
            </>
          ) : (
            track.relPath
          )}
        </div>
        <div className="mt-1 flex flex-wrap items-center gap-1">
          <button
            ref={plusRef}
            type="button"
            aria-label="添加或编辑标签"
            className="inline-flex h-5 w-5 items-center justify-center rounded-full border"
            style={{ borderColor: config.border, color: config.textMuted }}
            onClick={() => {
              setPicker([...shownTagIds]);
              setPickerSearch("");
            }}
            onDoubleClick={(e) => e.stopPropagation()}
          >
            <Plus size={12} aria-hidden="true" />
          </button>
          {tags.map((t) => (
            <TagChip key={t.tag.id} color={tagChipColor(t)} active tabIndex={-1}>
              {t.tag.name}
            </TagChip>
          ))}
        </div>
        {visibleFields.includes("story") && story ? (
          <div
            className="mt-1 flex items-start gap-1 text-xs"
            style={{ color: storyMatches ? config.accent : config.textSecondary }}
          >
            <NotebookPen size={12} className="mt-0.5 shrink-0" aria-hidden="true" />
            <span className="line-clamp-2">
              {storyMatches ? <HighlightText text={story} keyword={searchValue} /> : story}
            </span>
          </div>
        ) : null}
        {lyricLines.length > 0 ? (
          <div className="mt-1 flex items-start gap-1 text-xs" style={{ color: config.accent }}>
            <Music size={12} className="mt-0.5 shrink-0" aria-hidden="true" />
            <div>
              {lyricLines
                .map((l) => stripLineStamps(l).trim())
                .filter((l) => l !== "")
                .map((l, i) => (
                  <div key={i}>
                    <HighlightText text={l} keyword={searchValue} />
                  </div>
                ))}
            </div>
          </div>
        ) : null}
      </div>
      <div className="shrink-0 text-right text-xs" style={{ color: config.textMuted }}>
        <div className="flex items-center justify-end gap-2">
          {track.hasLyric ? (
            <span title="有歌词">
              <FileText size={12} aria-hidden="true" />
            </span>
          ) : null}
          {track.acoustId ? (
            <span title={`声纹ID: ${track.acoustId.slice(0, 8)}...`} className="text-emerald-500">
              ✓
            </span>
          ) : (
            <span title="未计算声纹" className="text-rose-400">
              ✗
            </span>
          )}
          <span>{formatFileSize(track.size)}</span>
        </div>
        {props.playCount || props.lastPlayed ? (
          <div>
            {props.playCount ? `播放${props.playCount}次` : ""}
            {props.playCount && props.lastPlayed ? " · " : ""}
            {props.lastPlayed ? formatLastPlayed(props.lastPlayed) : ""}
          </div>
        ) : null}
        {visibleFields.includes("systemModifiedAt") && track.systemModifiedAt !== undefined ? (
          <div>{formatModifiedTime(track.systemModifiedAt)}</div>
        ) : null}
      </div>
      <button
        type="button"
        aria-label="查看与编辑元数据"
        title={track.absPath || track.relPath}
        className="mt-1 inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-full hover:bg-(--row-btn-hover)"
        style={{ color: config.textMuted, "--row-btn-hover": config.hoverBg } as CSSProperties}
        onClick={(e) => {
          e.stopPropagation();
          props.onOpenMeta();
        }}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Info size={16} aria-hidden="true" />
      </button>

      {menu ? (
        <div
          ref={menuRef}
          role="menu"
          className="fixed z-[90] min-w-40 rounded-xl border py-1 text-sm shadow-lg"
          style={{ left: menu.x, top: menu.y, backgroundColor: config.cardBg, borderColor: config.border }}
          onDoubleClick={(e) => e.stopPropagation()}
        >
          {(
            [
              ["查看信息", choose(props.onOpenMeta)],
              props.onAddToPlaylist ? ["添加到播放队列", choose(() => props.onAddToPlaylist?.(track))] : null,
              ["移动到目录", choose(() => props.onMoveToDirectory(track))],
            ].filter((item) => item !== null) as [string, () => void][]
          ).map(([label, run]) => (
            <button
              key={label as string}
              type="button"
              role="menuitem"
              className="block w-full px-3 py-1.5 text-left hover:bg-(--menu-hover)"
              style={{ "--menu-hover": config.hoverBg } as CSSProperties}
              onClick={run as () => void}
            >
              {label as string}
            </button>
          ))}
          {props.onDelete ? (
            <button
              type="button"
              role="menuitem"
              className="block w-full px-3 py-1.5 text-left hover:bg-(--menu-hover)"
              style={{ "--menu-hover": config.hoverBg, color: config.accent } as CSSProperties}
              onClick={choose(props.onDelete)}
            >
              删除文件
            </button>
          ) : null}
        </div>
      ) : null}

      {picker ? (
        <TagPickerPanel
          ref={pickerRef}
          state={state}
          working={picker}
          search={pickerSearch}
          onSearch={setPickerSearch}
          onToggle={(id) =>
            setPicker((w) => (w === null ? w : w.includes(id) ? w.filter((x) => x !== id) : [...w, id]))
          }
        />
      ) : null}
    </div>
  );
}

interface TagPickerPanelProps {
  ref: Ref<HTMLDivElement>;
  state: LibraryStateV2;
  working: readonly string[];
  search: string;
  onSearch: (text: string) => void;
  onToggle: (tagId: string) => void;
}

/** The quick tag picker: every group in order, its tags as chips, filtered by the search text. */
function TagPickerPanel({ ref, state, working, search, onSearch, onToggle }: TagPickerPanelProps) {
  const { config } = useTheme();
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label="标签选择"
      className="fixed top-1/2 left-1/2 z-[95] w-[640px] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 rounded-2xl border p-4 shadow-xl"
      style={{ backgroundColor: config.cardBg, borderColor: config.border }}
      onDoubleClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.stopPropagation()}
    >
      <TagToggleChooser
        state={state}
        search={search}
        onSearch={onSearch}
        isOn={(id) => working.includes(id)}
        onToggle={onToggle}
        inputClassName="mb-3"
        listClassName="max-h-[480px] overflow-y-auto"
      />
    </div>
  );
}

/** One track of the music list; re-renders only when its own inputs change. */
export const TrackRow = memo(TrackRowImpl);
