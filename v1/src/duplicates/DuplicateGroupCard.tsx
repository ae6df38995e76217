// One duplicate group: a header that folds the card, then one row per copy (the recommended copy
// first) with its reason, duration, quality, size, tags and preview button.
import { memo } from "react";
import { ChevronDown, FolderOpen, Play } from "lucide-react";
import { useTheme } from "../foundation/ThemeProvider";
import { openFolder } from "../foundation/commands";
import type { DuplicateGroup, TrackV2 } from "../foundation/records";
import { getTrackTagIds, type TagStateDocument } from "../tags/tagModel";
import {
  displayOrder,
  durationText,
  keepReason,
  qualityBadge,
  relationText,
  sizeText,
  type BadgeTone,
} from "./duplicateRules";
import { isGroupSelected, type Selection } from "./duplicateSelection";
import { CARD_HEADER, CARD_IGNORE, CARD_ROW } from "./groupLayout";

const BADGE: Record<BadgeTone, { light: string; dark: string }> = {
  green: { light: "bg-green-100 text-green-700", dark: "bg-green-900/40 text-green-300" },
  blue: { light: "bg-blue-100 text-blue-700", dark: "bg-blue-900/40 text-blue-300" },
  yellow: { light: "bg-yellow-100 text-yellow-700", dark: "bg-yellow-900/40 text-yellow-300" },
  orange: { light: "bg-orange-100 text-orange-700", dark: "bg-orange-900/40 text-orange-300" },
  grey: { light: "bg-slate-100 text-slate-600", dark: "bg-slate-700/60 text-slate-300" },
};

export interface DuplicateGroupCardProps {
  group: DuplicateGroup;
  selectedPaths: Selection;
  onToggleSelect: (absPath: string) => void;
  onToggleGroup: (group: DuplicateGroup) => void;
  onPlay: (track: TrackV2) => void;
  onIgnore: (group: DuplicateGroup) => void;
  canIgnore: boolean;
  tagState: TagStateDocument;
  expanded: boolean;
  onToggleExpanded: (groupId: string) => void;
}

// Memoised: a scroll of the windowed list then renders the cards that come into view only.
export const DuplicateGroupCard = memo(function DuplicateGroupCard(p: DuplicateGroupCardProps) {
  const { theme, config } = useTheme();
  const { group } = p;
  const order = displayOrder(group);
  const best = group.tracks[group.bestQualityIndex] ?? group.tracks[order[0]];
  const title = best ? best.title || best.name : "";
  const allSelected = isGroupSelected(p.selectedPaths, group);
  const reason = best ? keepReason(best, group.tracks) : "";
  return (
    <div
      className="overflow-hidden rounded-xl border"
      style={{ borderColor: config.border, backgroundColor: config.cardBg }}
      data-testid="duplicate-group"
      data-group-id={group.groupId}
    >
      <div
        className="flex cursor-pointer items-center gap-3 px-4"
        style={{ height: CARD_HEADER }}
        onClick={() => p.onToggleExpanded(group.groupId)}
      >
        <input
          type="checkbox"
          checked={allSelected}
          title={allSelected ? "取消全选" : "全选"}
          aria-label={allSelected ? "取消全选" : "全选"}
          onClick={(e) => e.stopPropagation()}
          onChange={() => p.onToggleGroup(group)}
        />
        <span className="shrink-0 text-xs" style={{ color: config.textMuted }}>
          {group.tracks.length} 个文件
        </span>
        <span className="min-w-0 flex-1 truncate text-sm font-medium">{title}</span>
        <ChevronDown
          size={16}
          aria-hidden="true"
          className={["transition-transform", p.expanded ? "rotate-180" : ""].join(" ")}
        />
      </div>
      {p.expanded &&
        order.map((position, shown) => {
          const track = group.tracks[position];
          const selected = p.selectedPaths.has(track.absPath);
          const badge = qualityBadge(track);
          const tags = getTrackTagIds(p.tagState, track).length;
          const relation = relationText(group, position);
          const tint = selected
            ? theme === "dark"
              ? "bg-red-900/30"
              : "bg-red-50"
            : shown === 0
              ? theme === "dark"
                ? "bg-green-900/20"
                : "bg-green-50"
              : "";
          return (
            <div
              key={`${position}:${track.absPath}`}
              className={`flex items-center gap-3 border-t px-4 ${tint}`}
              style={{ height: CARD_ROW, borderColor: config.borderLight }}
              data-testid="duplicate-row"
              data-abs-path={track.absPath}
            >
              <input
                type="checkbox"
                checked={selected}
                title={selected ? "取消选择" : "选择删除"}
                aria-label={selected ? "取消选择" : "选择删除"}
                onChange={() => p.onToggleSelect(track.absPath)}
              />
              <div className="min-w-0 flex-1 text-xs leading-5">
                <div className="truncate text-sm">
                  {track.name}
                  {shown === 0 && <span className="ml-2 text-xs text-green-600">[推荐保留：{reason}]</span>}
                </div>
                <div className="flex items-center gap-1 truncate" style={{ color: config.textMuted }}>
                  <span className="truncate">{track.relPath}</span>
                  <button
                    type="button"
                    title="打开文件所在文件夹"
                    aria-label="打开文件所在文件夹"
                    className="shrink-0 opacity-70 hover:opacity-100"
                    onClick={() => void openFolder(track.absPath).catch((e) => console.error("打开文件夹失败:", e))}
                  >
                    <FolderOpen size={12} aria-hidden="true" />
                  </button>
                </div>
                <div className="truncate" style={{ color: config.textSecondary }} title={`重复理由：${relation}`}>
                  重复理由：{relation}
                </div>
              </div>
              <span className="w-12 shrink-0 text-right text-xs tabular-nums">{durationText(track.duration)}</span>
              <span
                className={`shrink-0 rounded px-1.5 py-0.5 text-xs ${BADGE[badge.tone][theme === "dark" ? "dark" : "light"]}`}
              >
                {badge.label}
              </span>
              <span className="w-16 shrink-0 text-right text-xs tabular-nums">{sizeText(track.size)}</span>
              {tags > 0 && (
                <span
                  className="shrink-0 rounded-full px-2 py-0.5 text-xs"
                  style={{ backgroundColor: config.hoverBg }}
                  title={`${tags} 个标签`}
                >
                  {tags} 标签
                </span>
              )}
              <button
                type="button"
                title="播放"
                aria-label="播放"
                className="shrink-0 rounded-full p-1.5 hover:opacity-80"
                style={{ backgroundColor: config.hoverBg }}
                onClick={() => p.onPlay(track)}
              >
                <Play size={12} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      {p.canIgnore && (
        <div
          className="flex items-center justify-end border-t px-4"
          style={{ height: CARD_IGNORE, borderColor: config.borderLight }}
        >
          <button type="button" className="text-xs text-blue-600 hover:underline" onClick={() => p.onIgnore(group)}>
            忽略此重复
          </button>
        </div>
      )}
    </div>
  );
});
