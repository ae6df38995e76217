// Edits one track's tag fields and file name, or shows the read-only facts of a CUE virtual track.
// The save is handed to the shell and the dialog closes at once; the online lookup lives inside.
import { useState } from "react";
import { Globe } from "lucide-react";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import type { OnlineMetadataResult, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import type { KeptEdit, TrackMetadataEdit } from "../editing/useTrackEdits";
import { useCoverArt } from "../player/useCoverArt";
import {
  editFromFields,
  editFromResult,
  fieldsFromEdit,
  fieldsFromTrack,
  type EditorFields,
  type FieldSelection,
} from "./metadataEdit";
import { EditorField, FactBox, TrackFileCard } from "./MetadataEditorParts";
import { OnlineMetadataDialog } from "./OnlineMetadataDialog";
import { VirtualTrackFacts } from "./VirtualTrackFacts";

export interface MetadataEditorDialogProps {
  open: boolean;
  onClose: () => void;
  track: TrackV2 | null;
  onSave: (edit: TrackMetadataEdit) => void;
  /** True while a scan runs: nothing is written then. */
  disabled: boolean;
  disabledReason?: string;
  /** The track's last save that failed: the fields show its values, with its notice above them. */
  kept?: KeptEdit | null;
}

const EMPTY_FIELDS: EditorFields = {
  title: "",
  artist: "",
  album: "",
  year: "",
  genre: "",
  trackNumber: "",
  country: "",
  artistType: "",
  artistGender: "",
  fileName: "",
};

export function MetadataEditorDialog({
  open,
  onClose,
  track,
  onSave,
  disabled,
  disabledReason,
  kept,
}: MetadataEditorDialogProps) {
  const { config } = useTheme();
  const [fields, setFields] = useState<EditorFields>(EMPTY_FIELDS);
  const [onlineOpen, setOnlineOpen] = useState(false);
  const virtual = track?.isVirtualTrack === true;
  const cover = useCoverArt(open && track && !virtual ? track.absPath || null : null);

  const keptEdit = kept && track && kept.edit.trackId === track.id ? kept : null;
  // The fields are loaded in the very render that opens the editor or brings a new record (or
  // kept edit): loaded in an effect, an opening would first be painted with the previous
  // opening's typing.
  const [loadedFrom, setLoadedFrom] = useState<{ open: boolean; track: TrackV2 | null; kept: KeptEdit | null }>({
    open: false,
    track: null,
    kept: null,
  });
  if (loadedFrom.open !== open || loadedFrom.track !== track || loadedFrom.kept !== keptEdit) {
    setLoadedFrom({ open, track, kept: keptEdit });
    if (!open) setOnlineOpen(false);
    else if (track) {
      setFields(keptEdit ? fieldsFromEdit(keptEdit.edit) : fieldsFromTrack(track));
      setOnlineOpen(false);
    }
  }

  const set = (key: keyof EditorFields) => (e: React.ChangeEvent<HTMLInputElement>) =>
    setFields((f) => ({ ...f, [key]: e.target.value }));

  // The editor closes before it hands the edit over, so that a save that opens it again on the
  // user's values (one that failed, even at once) is not closed by it.
  const save = () => {
    if (!track || disabled || !track.absPath) return;
    const edit = editFromFields(track, fields);
    onClose();
    onSave(edit);
  };

  const applyOnline = (result: OnlineMetadataResult, selection: FieldSelection, coverFailure?: string) => {
    // Nothing is written while a scan runs, as with the editor's own save.
    if (!track || disabled) return;
    const edit = editFromResult(track, fields, result, selection);
    setOnlineOpen(false);
    onClose();
    onSave(coverFailure === undefined ? edit : { ...edit, coverFailure });
  };

  const title = virtual ? "虚拟音轨信息" : "歌曲信息 / 元数据";
  const footer = virtual ? (
    <div className="flex justify-end">
      <Button onClick={onClose}>关闭</Button>
    </div>
  ) : (
    <div className="flex items-center justify-between gap-2 text-sm">
      <span style={{ color: config.textMuted }}>{disabled ? disabledReason : null}</span>
      <div className="flex gap-2">
        <Button onClick={onClose}>取消</Button>
        {track ? (
          <Button variant="primary" disabled={disabled || !track.absPath} onClick={save}>
            保存
          </Button>
        ) : null}
      </div>
    </div>
  );

  return (
    <>
      <Modal
        open={open}
        onClose={onClose}
        title={title}
        closeOnEscape={!onlineOpen}
        className="max-w-2xl"
        footer={footer}
      >
        {!track ? (
          <p className="py-6 text-center text-sm" style={{ color: config.textMuted }}>
            未找到对应歌曲（可能已不在当前列表中）。
          </p>
        ) : virtual ? (
          <VirtualTrackFacts track={track} />
        ) : (
          <div className="flex flex-col gap-4">
            {keptEdit ? (
              <div
                role="alert"
                className="rounded-xl border px-3 py-2 text-sm"
                style={{ borderColor: "#ef4444", backgroundColor: "rgba(239, 68, 68, 0.1)", color: config.text }}
              >
                <p>{keptEdit.notice}</p>
                <p className="mt-1 text-xs" style={{ color: config.textSecondary }}>
                  下面是你上次输入的内容，可以修改后再次保存。
                </p>
              </div>
            ) : null}
            <TrackFileCard track={track} coverUrl={cover} />
            <div className="grid grid-cols-2 gap-3">
              <EditorField label="标题" value={fields.title} placeholder="例如：晴空小径" onChange={set("title")} />
              <EditorField label="艺术家" value={fields.artist} placeholder="例如：林夏" onChange={set("artist")} />
              <EditorField label="专辑" value={fields.album} placeholder="例如：远方来信" onChange={set("album")} />
              <EditorField label="年份" value={fields.year} placeholder="例如：2005" onChange={set("year")} />
              <EditorField label="流派" value={fields.genre} placeholder="例如：Pop" onChange={set("genre")} />
              <EditorField
                label="音轨号"
                value={fields.trackNumber}
                placeholder="例如：3"
                onChange={set("trackNumber")}
              />
              <FactBox label="地区" value={fields.country} />
              <FactBox label="歌手类型" value={fields.artistType} />
              <FactBox label="歌手性别" value={fields.artistGender} />
              <div className="col-span-2">
                <EditorField
                  label="文件名"
                  value={fields.fileName}
                  placeholder="例如：晴空小径.mp3"
                  onChange={set("fileName")}
                />
              </div>
            </div>
            <Button className="w-full" onClick={() => setOnlineOpen(true)}>
              <Globe size={16} aria-hidden="true" />
              联网补全元信息
            </Button>
            <p
              className="rounded-xl border px-3 py-2 text-xs"
              style={{ borderColor: "#f59e0b", backgroundColor: "rgba(245, 158, 11, 0.1)", color: config.text }}
            >
              此操作将直接修改音乐文件本身的元数据标签。建议在操作前备份重要文件。
            </p>
          </div>
        )}
      </Modal>
      <OnlineMetadataDialog
        open={open && onlineOpen && !!track && !virtual}
        onClose={() => setOnlineOpen(false)}
        track={track}
        currentCoverUrl={cover}
        onApply={applyOnline}
        disabled={disabled}
        disabledReason={disabledReason}
      />
    </>
  );
}
