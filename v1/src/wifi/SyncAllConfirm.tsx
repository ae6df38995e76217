// The confirmation of "同步曲库全部": what goes, how large it is, and what to check first.
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { formatSize, type SyncAllSummary, type SyncDirection } from "./wifiFiles";

export interface SyncAllConfirmProps {
  open: boolean;
  direction: SyncDirection;
  summary: SyncAllSummary;
  onCancel: () => void;
  onConfirm: () => void;
}

export function SyncAllConfirm({ open, direction, summary, onCancel, onConfirm }: SyncAllConfirmProps) {
  const size = formatSize(summary.bytes);
  const count = summary.songs.length + summary.lyrics.length + summary.states.length;
  return (
    <Modal
      open={open}
      title={direction === "push" ? "同步全部歌曲到手机" : "从手机拉取全部歌曲"}
      onClose={onCancel}
      className="max-w-md"
      footer={
        <div className="flex justify-end gap-2">
          <Button onClick={onCancel}>取消</Button>
          <Button variant="primary" onClick={onConfirm}>
            确认同步
          </Button>
        </div>
      }
    >
      <div className="space-y-2 text-sm">
        <p>将曲库中所有歌曲一次性同步</p>
        <p className="text-lg font-semibold">{summary.songs.length} 首歌曲</p>
        {summary.lyrics.length > 0 && <p>+ {summary.lyrics.length} 个歌词文件</p>}
        {summary.states.length > 0 && <p>+ {summary.states.length} 个数据文件</p>}
        <p>总大小：{size}</p>
        <p>共 {count} 个文件</p>
        <div className="rounded-lg border border-amber-300 bg-amber-50 p-3 text-amber-800">
          <p className="font-medium">请确认以下事项：</p>
          <p>• 目标设备有足够可用存储空间（需至少 {size}）</p>
          <p>• 传输大量文件可能需要较长时间</p>
        </div>
      </div>
    </Modal>
  );
}
