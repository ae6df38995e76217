// The player view's "详细信息" tab: the track's tag fields, its story, its file facts, its tags
// with an inline chooser, and its play statistics.
import { useState, type ReactNode } from "react";
import type { TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { TagChip } from "../foundation/TagChip";
import { useTheme } from "../foundation/ThemeProvider";
import { fileStem } from "../library/trackFormat";
import { getTrackStory, setTrackStory, tagChipColor, tagsInGroupOrder, type TagStateDocument } from "../tags/tagModel";
import { TagChooserBody } from "./TagChooserBody";
import { fileFormatLabel, formatDateTime, formatFileSize, formatRelativeTime } from "./trackInfoFormat";
import { useTrackTagChooser, type TagStateSetter } from "./useTrackTagChooser";

export const STORY_LIMIT = 500;

export interface TrackInfoPanelProps {
  track: TrackV2 | null | undefined;
  tagState: TagStateDocument;
  playCountMap: Readonly<Record<string, number>>;
  lastPlayedMap: Readonly<Record<string, number>>;
  setTagState?: TagStateSetter;
  onOpenMeta: () => void;
  /** True in the desktop host, where the delete button is offered. */
  isDesktop: boolean;
  onOpenDeleteModal?: (trackId: string) => void;
  onStorySaved?: (trackId: string) => void;
}

function Card({ title, action, children }: { title: ReactNode; action?: ReactNode; children: ReactNode }) {
  const { config } = useTheme();
  return (
    <section
      aria-label={typeof title === "string" ? title : undefined}
      className="rounded-2xl border p-4"
      style={{ borderColor: config.borderLight, backgroundColor: config.cardBg }}
    >
      <div className="mb-3 flex items-center justify-between gap-2">
        <h3 className="text-sm font-semibold" style={{ color: config.text }}>
          {title}
        </h3>
        {action ? <div className="flex items-center gap-2">{action}</div> : null}
      </div>
      {children}
    </section>
  );
}

function Rows({ rows }: { rows: [string, string | number | undefined | null][] }) {
  const { config } = useTheme();
  return (
    <dl className="grid grid-cols-[6rem_1fr] gap-x-3 gap-y-1.5 text-sm">
      {rows.map(([label, value]) => (
        <div key={label} className="contents">
          <dt style={{ color: config.textMuted }}>{label}</dt>
          <dd className="min-w-0 break-all" style={{ color: config.text }}>
            {value === undefined || value === null || value === "" ? "-" : value}
          </dd>
        </div>
      ))}
    </dl>
  );
}

export function TrackInfoPanel(p: TrackInfoPanelProps) {
  const { config } = useTheme();
  const { track, tagState, setTagState } = p;
  const chooser = useTrackTagChooser(tagState, setTagState);
  const [story, setStory] = useState<string | null>(null);

  if (!track) {
    return (
      <p className="p-6 text-center text-sm" style={{ color: config.textMuted }}>
        暂无歌曲信息
      </p>
    );
  }

  const shown = tagsInGroupOrder(tagState, track);
  const saved = getTrackStory(tagState, track);
  const count = p.playCountMap[track.id] ?? 0;
  const last = p.lastPlayedMap[track.id];

  const handleSaveStory = () => {
    if (!setTagState || story === null) return;
    const text = story;
    setTagState((doc) => setTrackStory(doc, track, text));
    setStory(null);
    p.onStorySaved?.(track.id);
  };

  return (
    <div className="flex h-full flex-col gap-3 overflow-y-auto p-1" data-testid="track-info-panel">
      <Card
        title="基本信息"
        action={
          <>
            {p.isDesktop && p.onOpenDeleteModal ? (
              <Button
                type="button"
                size="sm"
                variant="danger"
                title="删除歌曲"
                onClick={() => p.onOpenDeleteModal?.(track.id)}
              >
                删除
              </Button>
            ) : null}
            <Button type="button" size="sm" title="编辑元数据" onClick={p.onOpenMeta}>
              编辑
            </Button>
          </>
        }
      >
        <Rows
          rows={[
            ["歌曲名", track.title || fileStem(track.name)],
            ["艺术家", track.artist],
            ["专辑", track.album],
            ["年份", track.year],
            ["流派", track.genre],
            ["音轨号", track.trackNumber],
            ["地区", track.country],
            ["歌手类型", track.artistType],
            ["歌手性别", track.artistGender],
            ["文件名", track.name],
          ]}
        />
      </Card>

      <Card
        title="歌曲故事"
        action={
          setTagState ? (
            story === null ? (
              <Button type="button" size="sm" title="编辑故事" onClick={() => setStory(saved)}>
                {saved ? "编辑" : "添加"}
              </Button>
            ) : (
              <Button type="button" size="sm" variant="primary" title="保存" onClick={handleSaveStory}>
                保存
              </Button>
            )
          ) : null
        }
      >
        {story === null ? (
          saved ? (
            <p className="text-sm whitespace-pre-wrap" style={{ color: config.text }}>
              {saved}
            </p>
          ) : (
            <p className="text-sm italic" style={{ color: config.textMuted }}>
              暂无故事，点击右上角添加...
            </p>
          )
        ) : (
          <div className="space-y-2">
            <textarea
              rows={3}
              aria-label="歌曲故事"
              placeholder="写下这首歌的故事、感想或背景介绍..."
              className="min-h-20 w-full rounded-xl border p-2 text-sm outline-none"
              style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
              value={story}
              ref={(el) => {
                // Focus once, with the caret after the text.
                if (el && document.activeElement !== el && !el.dataset.focused) {
                  el.dataset.focused = "1";
                  el.focus();
                  el.setSelectionRange(el.value.length, el.value.length);
                }
              }}
              onChange={(e) => {
                if (e.target.value.length <= STORY_LIMIT) setStory(e.target.value);
              }}
            />
            <div className="flex items-center justify-between text-xs" style={{ color: config.textMuted }}>
              <span>
                {story.length}/{STORY_LIMIT}
              </span>
              <span className="flex gap-2">
                <Button type="button" size="sm" onClick={() => setStory(null)}>
                  取消
                </Button>
                <Button type="button" size="sm" variant="primary" onClick={handleSaveStory}>
                  保存
                </Button>
              </span>
            </div>
          </div>
        )}
      </Card>

      <Card title="文件信息">
        <Rows
          rows={[
            ["文件大小", formatFileSize(track.size ?? 0)],
            ["文件格式", fileFormatLabel(track.name)],
            ["修改时间", formatDateTime(track.lastModified)],
            ["相对路径", track.relPath],
            ...(track.absPath ? ([["绝对路径", track.absPath]] as [string, string][]) : []),
            ["指纹ID", track.id],
            ["来源", track.source === "scanned" ? "扫描导入" : "示例文件"],
          ]}
        />
      </Card>

      <Card
        title={`标签 (${shown.length})`}
        action={
          setTagState ? (
            <Button
              type="button"
              size="sm"
              variant={chooser.isOpen ? "primary" : "secondary"}
              onClick={() => (chooser.isOpen ? chooser.close() : chooser.open(track))}
            >
              {chooser.isOpen ? "完成" : "设置标签"}
            </Button>
          ) : null
        }
      >
        {chooser.isOpen ? (
          <TagChooserBody
            state={tagState}
            selected={chooser.selected}
            search={chooser.search}
            onSearch={chooser.setSearch}
            onToggle={chooser.toggle}
          />
        ) : shown.length === 0 ? (
          <p className="text-sm" style={{ color: config.textMuted }}>
            未添加标签
          </p>
        ) : (
          <div className="flex flex-wrap gap-1.5">
            {shown.map((t) => (
              <TagChip key={t.tag.id} color={tagChipColor(t)} active tabIndex={-1}>
                {t.tag.name}
              </TagChip>
            ))}
          </div>
        )}
      </Card>

      <Card title="播放统计">
        <Rows
          rows={[
            ["播放次数", count > 0 ? `${count} 次` : "尚未播放"],
            ["最后播放", last ? `${formatDateTime(last)} (${formatRelativeTime(last)})` : "-"],
          ]}
        />
      </Card>
    </div>
  );
}
