// Before a run: what each enabled rule matches, and how many distinct tracks get tags.
import { useMemo, useState } from "react";
import type { AutoTagRule, LibraryStateV2, TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import { actionTagNames, describeConditions, findRuleMatches } from "./autoTagRules";
import { RulePreviewTable, TagNameChips } from "./RulePreviewTable";

export interface RuleRunPreviewDialogProps {
  open: boolean;
  rules: readonly AutoTagRule[];
  tracks: readonly TrackV2[];
  state: LibraryStateV2;
  onConfirm: () => void;
  onClose: () => void;
}

export function RuleRunPreviewDialog({ open, rules, tracks, state, onConfirm, onClose }: RuleRunPreviewDialogProps) {
  const { config } = useTheme();
  const results = useMemo(
    () => (open ? rules.map((rule) => ({ rule, matches: findRuleMatches(tracks, rule) })) : []),
    [open, rules, tracks],
  );
  const distinct = useMemo(() => {
    const ids = new Set<string>();
    for (const r of results) for (const m of r.matches) ids.add(m.track.id);
    return ids.size;
  }, [results]);
  const [selected, setSelected] = useState<string | null>(null);
  // Each opening (and a new list of rules while open) shows the first rule's matches from its
  // first paint.
  useOpening(open, () => setSelected(rules[0]?.id ?? null), rules);
  const current = results.find((r) => r.rule.id === selected);

  return (
    <Modal
      open={open}
      title="批量执行预览"
      onClose={onClose}
      className="max-w-5xl"
      footer={
        <div className="flex justify-end gap-2">
          <Button type="button" size="sm" onClick={onClose}>
            取消
          </Button>
          <Button type="button" size="sm" variant="primary" onClick={onConfirm}>
            确认执行
          </Button>
        </div>
      }
    >
      <div className="space-y-3 text-sm">
        <p>
          📊 统计：共 {rules.length} 条启用的规则， 将为 {distinct} 首歌曲添加标签
        </p>
        <div className="grid gap-3 md:grid-cols-[240px_1fr]">
          <div className="rounded-xl border p-2" style={{ borderColor: config.borderLight }}>
            <div className="mb-2 text-xs font-medium" style={{ color: config.textSecondary }}>
              规则列表
            </div>
            <ul className="space-y-1">
              {results.map(({ rule, matches }) => (
                <li key={rule.id}>
                  <button
                    type="button"
                    aria-pressed={rule.id === selected}
                    className="w-full rounded-lg px-2 py-1 text-left"
                    style={rule.id === selected ? { backgroundColor: config.hoverBg } : undefined}
                    onClick={() => setSelected(rule.id)}
                  >
                    <div className="truncate">{rule.name || "未命名规则"}</div>
                    <div className="text-xs" style={{ color: config.textMuted }}>
                      匹配 {matches.length} 首歌曲
                    </div>
                  </button>
                </li>
              ))}
            </ul>
          </div>
          <div className="min-w-0 rounded-xl border p-3" style={{ borderColor: config.borderLight }}>
            {current ? (
              <div className="space-y-2">
                <div className="font-semibold">{current.rule.name || "未命名规则"}</div>
                <div className="text-xs">条件：{describeConditions(current.rule)}</div>
                <div className="flex flex-wrap items-center gap-1 text-xs">
                  动作：添加标签 <TagNameChips names={actionTagNames(current.rule, state)} />
                </div>
                {current.matches.length === 0 ? (
                  <p className="py-4 text-center" style={{ color: config.textMuted }}>
                    没有匹配的歌曲
                  </p>
                ) : (
                  <RulePreviewTable matches={current.matches} limit={50} />
                )}
              </div>
            ) : (
              <p className="py-4 text-center" style={{ color: config.textMuted }}>
                请选择左侧的规则查看匹配结果
              </p>
            )}
          </div>
        </div>
        <p className="text-xs" style={{ color: config.textMuted }}>
          💡 提示：确认后将自动为所有匹配的歌曲添加对应标签，不会重复添加已有标签。
        </p>
      </div>
    </Modal>
  );
}
