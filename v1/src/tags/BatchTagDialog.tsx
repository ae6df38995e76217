// Adds and removes tags on the selected tracks at once. Chip clicks only mark changes; "完成"
// applies them through the tag model, any other way of closing drops them.
import { useMemo, useState } from "react";
import { Search } from "lucide-react";
import type { TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { TagChip } from "../foundation/TagChip";
import { TextInput } from "../foundation/TextInput";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { applyBatch, carriedTagCount, clearAll, clickTag, coverage, startBatch, type BatchTagState } from "./batchTag";
import { tagChipColor, type TagStateDocument } from "./tagModel";
import { TagGroupList } from "./TagGroupList";

export interface BatchTagDialogProps {
  open: boolean;
  state: TagStateDocument;
  setState: (update: (prev: TagStateDocument) => TagStateDocument) => void;
  /** Every track of the library. */
  tracks: readonly TrackV2[];
  selectedTrackIds: readonly string[];
  /** Called with the selected ids after the changes were applied. */
  onTagsChanged: (trackIds: string[]) => void;
  onClose: () => void;
}

const SHOWN_NAMES = 30;

export function BatchTagDialog(p: BatchTagDialogProps) {
  const { config } = useTheme();
  const { open, state, tracks, selectedTrackIds } = p;
  // Looked up only while open: the closed dialog stays in the page with the whole library.
  const selected = useMemo(() => {
    if (!open) return [];
    const byId = new Map(tracks.map((t) => [t.id, t]));
    return selectedTrackIds.map((id) => byId.get(id)).filter((t): t is TrackV2 => t !== undefined);
  }, [open, tracks, selectedTrackIds]);
  const [search, setSearch] = useState("");
  const [batch, setBatch] = useState<BatchTagState>(() => startBatch(state, []));

  // Every opening starts afresh from the tracks' current lists.
  // Only the opening counts: later document changes must not wipe the marked changes.
  useOpening(open, () => {
    setSearch("");
    setBatch(startBatch(state, selected));
  });

  const finish = () => {
    const ids = [...selectedTrackIds];
    p.setState((doc) => applyBatch(doc, selected, batch));
    p.onTagsChanged(ids);
    p.onClose();
  };

  const n = selectedTrackIds.length;
  const others = selected.length - SHOWN_NAMES;
  return (
    <Modal
      open={open}
      title={`批量打标签（${n} 首）`}
      onClose={p.onClose}
      footer={
        <div className="flex flex-wrap items-center justify-between gap-3">
          <span className="text-xs" style={{ color: config.textMuted }}>
            点击标签：若所选歌曲都已有该标签，则统一移除；否则统一添加。
          </span>
          <span className="flex gap-2">
            <Button type="button" size="sm" disabled={n === 0} onClick={() => setBatch(clearAll)}>
              清空全部标签
            </Button>
            <Button type="button" size="sm" variant="primary" disabled={n === 0} onClick={finish}>
              完成
            </Button>
          </span>
        </div>
      }
    >
      {n === 0 ? (
        <p className="py-6 text-center text-sm" style={{ color: config.textMuted }}>
          尚未选择歌曲。请先在列表中勾选。
        </p>
      ) : (
        <div className="space-y-3">
          <div className="rounded-xl border p-3 text-xs" style={{ borderColor: config.borderLight }}>
            <div className="mb-1 font-medium" style={{ color: config.textSecondary }}>
              已选歌曲
            </div>
            <ul className="max-h-32 space-y-0.5 overflow-y-auto" style={{ color: config.text }}>
              {selected.slice(0, SHOWN_NAMES).map((t) => (
                <li key={t.id} className="truncate">
                  {t.name}
                </li>
              ))}
            </ul>
            {others > 0 ? <div style={{ color: config.textMuted }}>... 还有 {others} 首</div> : null}
          </div>
          <TextInput
            placeholder="在标签中搜索..."
            aria-label="在标签中搜索"
            leftSlot={<Search size={14} aria-hidden="true" />}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="text-xs" style={{ color: config.textSecondary }}>
            已选标签：{carriedTagCount(batch)} 个
          </div>
          <TagGroupList
            state={state}
            search={search}
            boxed={false}
            renderTag={(tag, group) => {
              const cover = coverage(batch, tag.id);
              return (
                <TagChip
                  key={tag.id}
                  type="button"
                  active={cover === "all"}
                  aria-pressed={cover === "all"}
                  data-coverage={cover}
                  title={cover === "some" ? "部分歌曲已有该标签" : undefined}
                  className={cover === "some" ? "ring-2 ring-amber-400" : undefined}
                  color={tagChipColor({ tag, group })}
                  onClick={() => setBatch((b) => clickTag(b, tag.id))}
                >
                  {tag.name}
                </TagChip>
              );
            }}
          />
        </div>
      )}
    </Modal>
  );
}
