// Edits a copy of a rule: its name, the condition logic, the condition rows and the tags its one
// action adds. Nothing reaches the list before "保存" passes its three checks.
import { useState } from "react";
import { Trash2 } from "lucide-react";
import type { AutoTagRule, LibraryStateV2, RuleCondition, TrackV2 } from "../foundation/records";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { OptionSelect } from "../foundation/OptionSelect";
import { TextInput } from "../foundation/TextInput";
import { useTheme } from "../foundation/ThemeProvider";
import { useOpening } from "../foundation/useOpening";
import {
  changeConditionField,
  isValuelessOperator,
  newCondition,
  NUMBER_OPERATORS,
  RULE_FIELDS,
  ruleSaveProblem,
  TEXT_OPERATORS,
  toggleRuleTag,
} from "./autoTagRules";
import { resolveTagColor } from "./tagModel";
import { RuleMatchPreviewDialog } from "./RuleMatchPreviewDialog";

const CONDITION_LOGIC = [
  ["and", "所有条件"],
  ["or", "任一条件"],
] as const;

export interface RuleEditorDialogProps {
  open: boolean;
  rule: AutoTagRule | null;
  state: LibraryStateV2;
  tracks: readonly TrackV2[];
  onSave: (rule: AutoTagRule) => void;
  onClose: () => void;
}

export function RuleEditorDialog({ open, rule, state, tracks, onSave, onClose }: RuleEditorDialogProps) {
  const { config } = useTheme();
  const [draft, setDraft] = useState<AutoTagRule | null>(rule);
  const [testing, setTesting] = useState(false);
  // The draft is the rule again in the render that opens the editor (or brings another rule while
  // it is open), so an opening is never painted with the last one's unsaved draft.
  useOpening(
    open,
    () => {
      setDraft(rule);
      setTesting(false);
    },
    rule,
  );
  if (!draft) return null;

  const chosen = draft.actions.find((a) => a.type === "addTag")?.tagIds ?? [];
  const setCondition = (i: number, c: RuleCondition) =>
    setDraft({ ...draft, conditions: draft.conditions.map((x, j) => (j === i ? c : x)) });
  const save = () => {
    const problem = ruleSaveProblem(draft);
    if (problem) window.alert(problem);
    else onSave(draft);
  };
  const field = { backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text };
  const selectClass = "h-9 rounded-lg border px-2 text-sm";

  return (
    <>
      <Modal
        open={open}
        title={rule?.name ? "编辑规则" : "新建规则"}
        onClose={onClose}
        closeOnEscape={!testing}
        className="max-w-3xl"
        footer={
          <div className="flex justify-end gap-2">
            <Button type="button" size="sm" onClick={onClose}>
              取消
            </Button>
            <Button type="button" size="sm" onClick={() => setTesting(true)}>
              测试匹配
            </Button>
            <Button type="button" size="sm" variant="primary" onClick={save}>
              保存
            </Button>
          </div>
        }
      >
        <div className="space-y-4 text-sm" style={{ color: config.text }}>
          <label className="block">
            <span className="mb-1 block font-medium">规则名称</span>
            <TextInput
              aria-label="规则名称"
              placeholder="如：中文歌曲、FLAC无损..."
              value={draft.name}
              onChange={(e) => setDraft({ ...draft, name: e.target.value })}
            />
          </label>
          <div>
            <div className="mb-2 font-medium">匹配条件</div>
            <div className="mb-2 flex items-center gap-2">
              满足
              <OptionSelect
                aria-label="条件关系"
                className={selectClass}
                style={field}
                options={CONDITION_LOGIC}
                value={draft.conditionLogic === "and" ? "and" : "or"}
                onChange={(v) => setDraft({ ...draft, conditionLogic: v })}
              />
              时触发
            </div>
            <div className="space-y-2">
              {draft.conditions.map((c, i) => {
                const isDuration = c.field === "duration";
                const operators = isDuration ? NUMBER_OPERATORS : TEXT_OPERATORS;
                const takesValue = !isValuelessOperator(c.operator);
                return (
                  <div key={c.id} className="flex flex-wrap items-center gap-2" data-testid="rule-condition">
                    <OptionSelect<string>
                      aria-label="字段"
                      className={selectClass}
                      style={field}
                      options={RULE_FIELDS}
                      value={c.field}
                      onChange={(v) => setCondition(i, changeConditionField(c, v))}
                    />
                    <OptionSelect
                      aria-label="运算"
                      className={selectClass}
                      style={field}
                      options={operators}
                      value={c.operator}
                      onChange={(v) => setCondition(i, { ...c, operator: v })}
                    />
                    {takesValue ? (
                      isDuration ? (
                        <input
                          type="number"
                          aria-label="值"
                          placeholder="秒"
                          className={selectClass + " w-28"}
                          style={field}
                          value={c.value === undefined || c.value === null ? "" : String(c.value)}
                          onChange={(e) =>
                            setCondition(i, { ...c, value: e.target.value === "" ? 0 : Number(e.target.value) })
                          }
                        />
                      ) : (
                        <input
                          type="text"
                          aria-label="值"
                          placeholder="输入值..."
                          className={selectClass + " min-w-0 flex-1"}
                          style={field}
                          value={c.value === undefined || c.value === null ? "" : String(c.value)}
                          onChange={(e) => setCondition(i, { ...c, value: e.target.value })}
                        />
                      )
                    ) : null}
                    {takesValue && !isDuration ? (
                      <label className="flex items-center gap-1 text-xs">
                        <input
                          type="checkbox"
                          checked={!!c.caseSensitive}
                          onChange={(e) => setCondition(i, { ...c, caseSensitive: e.target.checked })}
                        />
                        区分大小写
                      </label>
                    ) : null}
                    <button
                      type="button"
                      title="删除条件"
                      className="rounded p-1 text-rose-500 hover:bg-rose-500/10"
                      onClick={() => setDraft({ ...draft, conditions: draft.conditions.filter((_, j) => j !== i) })}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </div>
                );
              })}
            </div>
            <Button
              type="button"
              size="sm"
              variant="ghost"
              className="mt-2"
              onClick={() => setDraft({ ...draft, conditions: [...draft.conditions, newCondition()] })}
            >
              + 添加条件
            </Button>
          </div>
          <div>
            <div className="mb-2 font-medium">执行动作：添加以下标签</div>
            <div className="space-y-2">
              {state.tagGroups.map((group) => (
                <div key={group.id}>
                  <div className="mb-1 text-xs" style={{ color: config.textSecondary }}>
                    {group.name}
                  </div>
                  <div className="flex flex-wrap gap-1.5">
                    {group.tags.map((tag) => {
                      const colour = resolveTagColor(tag.color, group.color);
                      const on = chosen.includes(tag.id);
                      return (
                        <button
                          key={tag.id}
                          type="button"
                          aria-pressed={on}
                          className={[
                            "rounded-full px-2 py-0.5 text-xs font-medium transition-opacity",
                            on ? "text-white ring-2 ring-indigo-500" : "opacity-70",
                          ].join(" ")}
                          style={on ? { backgroundColor: colour } : { backgroundColor: colour + "20", color: colour }}
                          onClick={() => setDraft(toggleRuleTag(draft, tag.id))}
                        >
                          {tag.name}
                        </button>
                      );
                    })}
                  </div>
                </div>
              ))}
            </div>
          </div>
        </div>
      </Modal>
      <RuleMatchPreviewDialog open={open && testing} rule={draft} tracks={tracks} onClose={() => setTesting(false)} />
    </>
  );
}
