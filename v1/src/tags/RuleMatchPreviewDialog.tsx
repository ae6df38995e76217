// What one rule matches over the whole library, with the conditions that hold for each track.
import { useMemo } from "react";
import type { AutoTagRule, TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { useTheme } from "../foundation/ThemeProvider";
import { findRuleMatches } from "./autoTagRules";
import { RulePreviewTable } from "./RulePreviewTable";

export interface RuleMatchPreviewDialogProps {
  open: boolean;
  rule: AutoTagRule | null;
  tracks: readonly TrackV2[];
  onClose: () => void;
}

export function RuleMatchPreviewDialog({ open, rule, tracks, onClose }: RuleMatchPreviewDialogProps) {
  const { config } = useTheme();
  const matches = useMemo(() => (open && rule ? findRuleMatches(tracks, rule) : []), [open, rule, tracks]);
  return (
    <Modal
      open={open && rule !== null}
      title={`匹配预览 - ${rule?.name || "未命名规则"}`}
      onClose={onClose}
      className="max-w-4xl"
      footer={
        <div className="flex justify-end">
          <Button type="button" size="sm" onClick={onClose}>
            关闭
          </Button>
        </div>
      }
    >
      <div className="space-y-3 text-sm">
        <p>📊 统计：共找到 {matches.length} 首匹配的歌曲</p>
        {matches.length === 0 ? (
          <div className="py-6 text-center" style={{ color: config.textMuted }}>
            <p>没有匹配的歌曲</p>
            <p className="text-xs">请检查规则条件是否正确</p>
          </div>
        ) : (
          <RulePreviewTable matches={matches} limit={100} withReasons />
        )}
        <p className="text-xs" style={{ color: config.textMuted }}>
          💡 提示：这只是预览，尚未实际应用标签。满意的话，请保存规则后在列表页点击"对所有歌曲执行规则"。
        </p>
      </div>
    </Modal>
  );
}
