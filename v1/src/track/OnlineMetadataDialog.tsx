// Looks a track up in the online music services: search, pick a result, tick the fields to take,
// preview the changes and apply them (the cover written into the file here, the fields saved by
// the editor through `onApply`).
import { useState } from "react";
import { Button } from "../foundation/Button";
import { applyCoverArt, downloadCoverImage, failureText } from "../foundation/commands";
import { Modal } from "../foundation/Modal";
import type { OnlineMetadataResult, TrackV2 } from "../foundation/records";
import { TitleArtistSearch } from "../foundation/TitleArtistSearch";
import { useTheme } from "../foundation/ThemeProvider";
import { ONLINE_FIELDS, simplifiedResult, wouldChange, type FieldSelection } from "./metadataEdit";
import { OnlineChangePreview } from "./OnlineChangePreview";
import { OnlineResultList, SelectedResultCard } from "./OnlineResultList";
import { loadImage, useOnlineLookup, type ImageLoader } from "./useOnlineLookup";

export interface OnlineMetadataDialogProps {
  open: boolean;
  onClose: () => void;
  track: TrackV2 | null;
  /** The editor's cover of the track. */
  currentCoverUrl: string | null;
  /**
   * Called with the chosen result, the field selection and, when a new cover was to be written
   * but is not in the file, why (the download's or the write's failure).
   */
  onApply: (result: OnlineMetadataResult, selection: FieldSelection, coverFailure?: string) => void;
  /** True while a scan runs: nothing is applied then. */
  disabled?: boolean;
  disabledReason?: string;
  loadCover?: ImageLoader;
}

/** The failure of a cover download that answered no bytes: nothing to write. */
const EMPTY_COVER = "下载封面失败: 封面为空";

export function OnlineMetadataDialog({
  open,
  onClose,
  track,
  currentCoverUrl,
  onApply,
  disabled = false,
  disabledReason,
  loadCover = loadImage,
}: OnlineMetadataDialogProps) {
  const { config } = useTheme();
  const lookup = useOnlineLookup(open, track, loadCover);
  const [applying, setApplying] = useState(false);
  const raw = lookup.selected === null ? null : (lookup.results[lookup.selected] ?? null);
  const chosen = raw ? simplifiedResult(raw) : null;
  const loadedCover = lookup.selected === null ? undefined : lookup.covers.get(lookup.selected);
  const changes = !!track && !!chosen && wouldChange(track, chosen, lookup.selection, loadedCover !== undefined);
  const busy = lookup.status === "searching";
  const confirm = lookup.step === "confirm";

  const apply = async () => {
    if (!track || !chosen || !changes || disabled || applying) return;
    setApplying(true);
    try {
      // The cover's failure goes with the fields to the editor's save, which tells the user: as
      // the apply's outcome when the cover was its only change, beside the fields' success else.
      let coverFailure: string | undefined;
      if (lookup.selection.cover && chosen.coverUrl && track.absPath) {
        try {
          const bytes = await downloadCoverImage(chosen.coverUrl);
          if (bytes.length === 0) throw EMPTY_COVER;
          await applyCoverArt(track.absPath, bytes);
        } catch (e) {
          console.error("应用封面失败:", e);
          coverFailure = failureText(e);
        }
      }
      onApply(chosen, lookup.selection, coverFailure);
      onClose();
    } finally {
      setApplying(false);
    }
  };

  const ticked = ONLINE_FIELDS.filter((f) => lookup.selection[f]).length;

  const footer = (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2 text-sm">
        <span style={{ color: config.textSecondary }}>
          {confirm
            ? disabled
              ? disabledReason
              : "请勾选要应用的字段"
            : lookup.results.length > 0
              ? `找到 ${lookup.results.length} 个结果`
              : null}
        </span>
        <div className="flex gap-2">
          <Button onClick={onClose}>取消</Button>
          {confirm ? (
            <Button variant="primary" disabled={!changes || disabled || applying} onClick={() => void apply()}>
              确认应用
            </Button>
          ) : (
            <Button variant="primary" disabled={!chosen} onClick={() => lookup.setStep("confirm")}>
              预览变更
            </Button>
          )}
        </div>
      </div>
      <p className="text-xs" style={{ color: config.textMuted }}>
        数据来源：iTunes Search API、MusicBrainz
      </p>
    </div>
  );

  return (
    <Modal open={open} onClose={onClose} title="联网补全元信息" className="max-w-4xl" footer={footer}>
      {confirm && track && chosen ? (
        <OnlineChangePreview
          track={track}
          result={chosen}
          currentCoverUrl={currentCoverUrl}
          newCoverUrl={loadedCover ?? null}
          selection={lookup.selection}
          setSelection={lookup.setSelection}
          setField={lookup.setField}
          changes={changes}
          ticked={ticked}
        />
      ) : (
        <div className="flex flex-col gap-4">
          <TitleArtistSearch
            title={lookup.queryTitle}
            artist={lookup.queryArtist}
            onTitleChange={lookup.setQueryTitle}
            onArtistChange={lookup.setQueryArtist}
            busy={busy}
            onSearch={() => void lookup.search()}
          />
          {lookup.status === "not_found" && <p className="text-sm">未找到匹配的元信息，请尝试修改搜索关键词</p>}
          {lookup.status === "error" && (
            <p className="text-sm text-red-500" role="alert">
              {lookup.error || "搜索出错，请稍后重试"}
            </p>
          )}
          {lookup.status === "found" && (
            <div className="grid grid-cols-[3fr_2fr] gap-4">
              <OnlineResultList results={lookup.results} selected={lookup.selected} onSelect={lookup.select} />
              {chosen ? <SelectedResultCard result={chosen} coverUrl={loadedCover ?? null} /> : <div />}
            </div>
          )}
        </div>
      )}
    </Modal>
  );
}
