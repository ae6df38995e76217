// The list of auto-tag rules: enable, test, edit, delete and create rules, and run the enabled
// ones over the whole library. While a run goes on the dialog refuses to close.
import { useMemo, useRef, useState } from "react";
import type { AutoTagRule, TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { confirmDialog } from "../foundation/confirm";
import { Modal } from "../foundation/Modal";
import { useTheme } from "../foundation/ThemeProvider";
import { actionTagNames, describeConditions, newRule, saveRule } from "./autoTagRules";
import { runAutoTagRules } from "./autoTagRun";
import { RuleEditorDialog } from "./RuleEditorDialog";
import { RuleMatchPreviewDialog } from "./RuleMatchPreviewDialog";
import { TagNameChips } from "./RulePreviewTable";
import { RuleRunPreviewDialog } from "./RuleRunPreviewDialog";
import { tagIndex, type TagStateDocument } from "./tagModel";

export interface AutoTagRulesDialogProps {
  open: boolean;
  onClose: () => void;
  state: TagStateDocument;
  setState: (update: TagStateDocument | ((prev: TagStateDocument) => TagStateDocument)) => void;
  /** Every track of the library. */
  tracks: readonly TrackV2[];
  onToast: (text: string) => void;
}

type Stacked =
  { kind: "none" } | { kind: "edit"; rule: AutoTagRule } | { kind: "test"; rule: AutoTagRule } | { kind: "run" };

export function AutoTagRulesDialog({ open, onClose, state, setState, tracks, onToast }: AutoTagRulesDialogProps) {
  const { config } = useTheme();
  const rules = useMemo(() => state.autoTagRules ?? [], [state.autoTagRules]);
  const enabled = useMemo(() => rules.filter((r) => r.enabled), [rules]);
  const index = useMemo(() => tagIndex(state), [state]);
  const [stacked, setStacked] = useState<Stacked>({ kind: "none" });
  const [progress, setProgress] = useState<number | null>(null);
  const running = progress !== null;
  const stateRef = useRef(state);
  stateRef.current = state;

  const setRules = (change: (rules: AutoTagRule[]) => AutoTagRule[]) =>
    setState((doc) => ({ ...doc, autoTagRules: change(doc.autoTagRules ?? []) }));
  const close = () => {
    if (!running) onClose();
  };

  const run = async () => {
    setStacked({ kind: "none" });
    setProgress(0);
    try {
      const { doc, added } = await runAutoTagRules(stateRef.current, tracks, enabled, { onProgress: setProgress });
      setState(doc);
      onToast(`执行完成！已为歌曲添加 ${added} 个标签`);
    } finally {
      setProgress(null);
    }
    onClose();
  };

  const remove = async (rule: AutoTagRule) => {
    if (!(await confirmDialog("确定要删除这条规则吗？"))) return;
    setRules((list) => list.filter((r) => r.id !== rule.id));
  };

  return (
    <>
      <Modal
        open={open}
        label="自动标签规则"
        title={
          <span className="flex items-center gap-2">
            自动标签规则
            <span
              className="rounded-full px-2 py-0.5 text-xs font-normal"
              style={{ backgroundColor: config.hoverBg, color: config.textSecondary }}
            >
              {rules.length}
            </span>
          </span>
        }
        onClose={close}
        closeOnBackdropClick={!running}
        closeOnEscape={!running && stacked.kind === "none"}
        className="max-w-3xl"
        footer={
          <div className="flex justify-between gap-2">
            <Button
              type="button"
              size="sm"
              disabled={running}
              onClick={() => setStacked({ kind: "edit", rule: newRule(rules.length) })}
            >
              + 新建规则
            </Button>
            <Button
              type="button"
              size="sm"
              variant="primary"
              disabled={running || enabled.length === 0}
              onClick={() => setStacked({ kind: "run" })}
            >
              {running ? `应用中 ${progress}/${tracks.length}` : "对所有歌曲执行规则"}
            </Button>
          </div>
        }
      >
        {rules.length === 0 ? (
          <div className="py-8 text-center text-sm" style={{ color: config.textMuted }}>
            <p>暂无规则</p>
            <p className="text-xs">点击"新建规则"创建自动标签规则</p>
          </div>
        ) : (
          <div className="space-y-3">
            <ol className="max-h-[400px] space-y-2 overflow-y-auto">
              {rules.map((rule, i) => (
                <li
                  key={rule.id}
                  aria-label={`规则 ${rule.name || "未命名规则"}`}
                  className="rounded-xl border p-3 text-sm"
                  style={{ borderColor: config.borderLight, opacity: rule.enabled ? 1 : 0.5 }}
                >
                  <div className="flex items-center gap-2">
                    <span style={{ color: config.textMuted }}>{i + 1}.</span>
                    <input
                      type="checkbox"
                      aria-label="启用"
                      checked={rule.enabled}
                      onChange={() =>
                        setRules((list) => list.map((r) => (r.id === rule.id ? { ...r, enabled: !r.enabled } : r)))
                      }
                    />
                    <span className="flex-1 truncate font-medium">{rule.name || "未命名规则"}</span>
                    <Button type="button" size="sm" variant="ghost" onClick={() => setStacked({ kind: "test", rule })}>
                      测试
                    </Button>
                    <Button
                      type="button"
                      size="sm"
                      variant="ghost"
                      onClick={() => setStacked({ kind: "edit", rule: structuredClone(rule) })}
                    >
                      编辑
                    </Button>
                    <Button type="button" size="sm" variant="ghost" onClick={() => void remove(rule)}>
                      删除
                    </Button>
                  </div>
                  <div className="mt-1 text-xs" style={{ color: config.textSecondary }}>
                    条件：{describeConditions(rule)}
                  </div>
                  <div
                    className="mt-1 flex flex-wrap items-center gap-1 text-xs"
                    style={{ color: config.textSecondary }}
                  >
                    动作：添加标签 <TagNameChips names={actionTagNames(rule, state, index)} />
                  </div>
                </li>
              ))}
            </ol>
            <p className="text-xs" style={{ color: config.textMuted }}>
              💡 提示：规则按列表顺序执行，越靠上优先级越高
            </p>
          </div>
        )}
      </Modal>
      <RuleEditorDialog
        open={open && stacked.kind === "edit"}
        rule={stacked.kind === "edit" ? stacked.rule : null}
        state={state}
        tracks={tracks}
        onSave={(edited) => {
          setRules((list) => saveRule(list, edited));
          setStacked({ kind: "none" });
        }}
        onClose={() => setStacked({ kind: "none" })}
      />
      <RuleMatchPreviewDialog
        open={open && stacked.kind === "test"}
        rule={stacked.kind === "test" ? stacked.rule : null}
        tracks={tracks}
        onClose={() => setStacked({ kind: "none" })}
      />
      <RuleRunPreviewDialog
        open={open && stacked.kind === "run"}
        rules={enabled}
        tracks={tracks}
        state={state}
        onConfirm={() => void run()}
        onClose={() => setStacked({ kind: "none" })}
      />
    </>
  );
}
