// The artist and album written into every selected track; the list panel runs the edit.
import { useTheme } from "../foundation/ThemeProvider";
import { DialogButtons } from "./DialogButtons";
import { EditPanel } from "./EditPanel";

export interface BatchMetadataDialogProps {
  isOpen: boolean;
  count: number;
  artist: string;
  album: string;
  saving: boolean;
  onArtistChange: (v: string) => void;
  onAlbumChange: (v: string) => void;
  onCancel: () => void;
  onConfirm: () => void;
}

export function BatchMetadataDialog(p: BatchMetadataDialogProps) {
  const { config } = useTheme();
  const input = (label: string, value: string, onChange: (v: string) => void) => (
    <label className="mb-3 block text-sm">
      <span className="mb-1 block">{label}</span>
      <input
        type="text"
        placeholder="留空表示不修改"
        aria-label={label}
        className="h-9 w-full rounded-xl border px-3 outline-none"
        style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
  return (
    <EditPanel open={p.isOpen} width={400} onClose={() => !p.saving && p.onCancel()} label="批量修改元数据">
      <p className="mb-3 text-sm">将修改 {p.count} 首歌曲的元数据：</p>
      {input("艺术家", p.artist, p.onArtistChange)}
      {input("专辑", p.album, p.onAlbumChange)}
      <div className="rounded-xl border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-700">
        此操作将直接修改选中的 {p.count} 个音乐文件的元数据标签。建议在操作前备份重要文件。
      </div>
      <DialogButtons
        busy={p.saving}
        canRun={p.artist.trim() !== "" || p.album.trim() !== ""}
        runLabel="确认修改"
        busyLabel="修改中..."
        onCancel={p.onCancel}
        onRun={p.onConfirm}
      />
    </EditPanel>
  );
}
