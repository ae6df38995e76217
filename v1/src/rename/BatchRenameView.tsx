// The batch rename wizard over the whole window: a naming template, the preview of every file's
// new name sorted by category with a selection, and the run with its progress and outcome.
import { useMemo, useRef, useState } from "react";
import { ArrowLeft, Loader2 } from "lucide-react";
import { Button } from "../foundation/Button";
import { batchRenameWithProgress } from "../foundation/commands";
import { Modal } from "../foundation/Modal";
import type { RenameProgress, RenameResult, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { WindowedList } from "../foundation/WindowedList";
import {
  buildRenamePreview,
  fillRenameTemplate,
  RENAME_FIELDS,
  RENAME_PRESETS,
  renamableTracks,
  SAMPLE_TRACK,
  type RenameCategory,
  type RenamePreviewEntry,
} from "./renameTemplate";

type Step = "configure" | "preview" | "result";

export interface BatchRenameViewProps {
  tracks: readonly TrackV2[];
  onClose: () => void;
  onUpdateTracks: (results: RenameResult[]) => void;
  onSetToast: (text: string) => void;
}

const STEPS: [Step, string][] = [
  ["configure", "① 配置模板"],
  ["preview", "② 预览确认"],
  ["result", "③ 执行结果"],
];
const TABS: [RenameCategory, string][] = [
  ["matched", "✅ 已符合"],
  ["renamable", "🔄 可重命名"],
  ["incomplete", "⚠️ 信息不全"],
];
const ROW_HEIGHT = 40;

export function BatchRenameView({ tracks, onClose, onUpdateTracks, onSetToast }: BatchRenameViewProps) {
  const { config } = useTheme();
  const [step, setStep] = useState<Step>("configure");
  const [template, setTemplate] = useState("{artist} - {title}");
  const [preview, setPreview] = useState<RenamePreviewEntry[]>([]);
  const [tab, setTab] = useState<RenameCategory>("renamable");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [running, setRunning] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [results, setResults] = useState<RenameResult[]>([]);
  const [progress, setProgress] = useState<RenameProgress | null>(null);
  const input = useRef<HTMLInputElement | null>(null);

  const byCategory = useMemo(() => {
    const m: Record<RenameCategory, RenamePreviewEntry[]> = { matched: [], renamable: [], incomplete: [] };
    for (const e of preview) m[e.category].push(e);
    return m;
  }, [preview]);
  const chosen = preview.filter((e) => e.category !== "matched" && selected.has(e.track.id));
  const stepIndex = STEPS.findIndex(([s]) => s === step);

  const toPreview = () => {
    const entries = buildRenamePreview(tracks, template);
    const renamable = entries.filter((e) => e.category === "renamable");
    setPreview(entries);
    setSelected(new Set(renamable.map((e) => e.track.id)));
    setTab(
      renamable.length > 0 ? "renamable" : entries.some((e) => e.category === "incomplete") ? "incomplete" : "matched",
    );
    setStep("preview");
  };

  const insertField = (field: string) => {
    const token = `{${field}}`;
    const el = input.current;
    if (!el) {
      setTemplate((t) => t + token);
      return;
    }
    const start = el.selectionStart ?? template.length;
    const end = el.selectionEnd ?? start;
    const next = template.slice(0, start) + token + template.slice(end);
    setTemplate(next);
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(start + token.length, start + token.length);
    });
  };

  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const run = async () => {
    setConfirming(false);
    if (chosen.length === 0) {
      onSetToast("没有选中任何歌曲");
      return;
    }
    setRunning(true);
    setProgress({ current: 0, total: chosen.length });
    try {
      const items = chosen.map((e) => ({ absPath: e.track.absPath, targetName: e.newStem }));
      const out = await batchRenameWithProgress(items, (p) => setProgress({ current: p.current, total: p.total }));
      setResults(out);
      setStep("result");
      if (out.some((r) => r.success)) onUpdateTracks(out);
    } catch (e) {
      console.error("batchRenameTracks error:", e);
      onSetToast(e instanceof Error ? e.message : "批量重命名失败");
    } finally {
      setRunning(false);
      setProgress(null);
    }
  };

  const entries = byCategory[tab];
  const allOn = entries.length > 0 && entries.every((e) => selected.has(e.track.id));
  const done = results.filter((r) => r.success && !r.hasConflict);
  const conflicts = results.filter((r) => r.success && r.hasConflict);
  const failed = results.filter((r) => !r.success);
  const sample = fillRenameTemplate(template, SAMPLE_TRACK).newStem;

  return (
    <div
      className="fixed inset-0 z-[90] flex flex-col"
      style={{ backgroundColor: config.background, color: config.text }}
      role="dialog"
      aria-label="批量重命名"
    >
      <header className="flex items-center gap-3 border-b px-4 py-3" style={{ borderColor: config.border }}>
        <button type="button" title="返回" className="rounded p-1" onClick={onClose}>
          <ArrowLeft size={18} />
        </button>
        <h1 className="text-base font-semibold">批量重命名</h1>
      </header>
      <nav className="flex items-center justify-center gap-2 py-3 text-sm">
        {STEPS.map(([s, label], i) => (
          <span key={s} className="flex items-center gap-2">
            {i > 0 && <span className="h-px w-8" style={{ backgroundColor: config.border }} />}
            <button
              type="button"
              disabled={i >= stepIndex}
              className={i === stepIndex ? "font-semibold" : i < stepIndex ? "underline" : "opacity-50"}
              style={i === stepIndex ? { color: config.accentText } : undefined}
              onClick={() => setStep(s)}
            >
              {label}
            </button>
          </span>
        ))}
      </nav>

      {step === "configure" && (
        <div className="mx-auto flex w-full max-w-3xl min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-4">
          <section>
            <h2 className="mb-2 text-sm font-medium">常用模板</h2>
            <div className="flex flex-wrap gap-2">
              {RENAME_PRESETS.map(([label, value]) => (
                <Button
                  key={value}
                  variant={template === value ? "primary" : "secondary"}
                  onClick={() => setTemplate(value)}
                >
                  {label}
                </Button>
              ))}
            </div>
          </section>
          <section>
            <h2 className="mb-2 text-sm font-medium">命名模板</h2>
            <input
              ref={input}
              value={template}
              onChange={(e) => setTemplate(e.target.value)}
              placeholder="输入命名模板，如 {artist} - {title}"
              aria-label="命名模板"
              className="w-full rounded border px-3 py-2 text-sm"
              style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
            />
          </section>
          <section>
            <h2 className="mb-2 text-sm font-medium">可用字段（点击插入）</h2>
            <div className="flex flex-wrap gap-2">
              {RENAME_FIELDS.map(([field, label]) => (
                <Button key={field} size="sm" onClick={() => insertField(field)}>
                  {label}
                </Button>
              ))}
            </div>
          </section>
          <ul
            className="rounded border p-3 text-xs"
            style={{ borderColor: config.border, color: config.textSecondary }}
          >
            <li>• 文件扩展名自动保留，无需在模板中填写</li>
            <li>• 缺失字段替换为空，多余分隔符自动清理</li>
            <li>• 非法字符（\ / : * ? " &lt; &gt; |）自动替换为下划线</li>
            <li>• 同名文件冲突时自动追加序号</li>
          </ul>
          {template !== "" && (
            <section className="text-sm">
              <h2 className="mb-1 font-medium">模板预览</h2>
              <p>示例：{sample}.mp3</p>
              <p style={{ color: config.textSecondary }}>将扫描曲库内共 {renamableTracks(tracks).length} 首歌曲</p>
            </section>
          )}
          <div className="flex justify-end pb-4">
            <Button variant="primary" disabled={template.trim() === ""} onClick={toPreview}>
              下一步：预览确认 →
            </Button>
          </div>
        </div>
      )}

      {step === "preview" && (
        <div className="mx-auto flex w-full max-w-4xl min-h-0 flex-1 flex-col px-4">
          <div className="flex gap-2" role="tablist">
            {TABS.map(([c, label]) => (
              <button
                key={c}
                type="button"
                role="tab"
                aria-selected={tab === c}
                className="rounded px-3 py-1 text-sm"
                style={
                  tab === c ? { backgroundColor: config.sidebarActiveBg, color: config.sidebarActiveText } : undefined
                }
                onClick={() => setTab(c)}
              >
                {label} ({byCategory[c].length})
              </button>
            ))}
          </div>
          {tab !== "matched" && entries.length > 0 && (
            <label className="mt-2 flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={allOn}
                onChange={() =>
                  setSelected((s) => {
                    const next = new Set(s);
                    for (const e of entries) {
                      if (allOn) next.delete(e.track.id);
                      else next.add(e.track.id);
                    }
                    return next;
                  })
                }
              />
              全选
            </label>
          )}
          {entries.length === 0 ? (
            <div className="flex flex-1 items-center justify-center text-sm opacity-60">暂无歌曲</div>
          ) : (
            <WindowedList
              className="mt-2 min-h-0 flex-1"
              count={entries.length}
              rowHeight={ROW_HEIGHT}
              data-testid="rename-preview"
              renderRow={(i) => {
                const e = entries[i];
                const name = `${e.currentStem}.${e.extension}`;
                return (
                  <div
                    className="flex h-full cursor-pointer items-center gap-2 border-b px-2 text-sm"
                    style={{ borderColor: config.divideColor }}
                    data-rename-id={e.track.id}
                    onClick={() => tab !== "matched" && toggle(e.track.id)}
                  >
                    {tab !== "matched" && (
                      <input
                        type="checkbox"
                        checked={selected.has(e.track.id)}
                        onChange={() => toggle(e.track.id)}
                        onClick={(ev) => ev.stopPropagation()}
                      />
                    )}
                    <span className="truncate">{name}</span>
                    {tab !== "matched" && (
                      <>
                        <span>→</span>
                        <span className="truncate font-medium">{`${e.newStem}.${e.extension}`}</span>
                      </>
                    )}
                    {tab === "incomplete" && (
                      <span className="ml-auto shrink-0 rounded bg-amber-500/20 px-2 text-xs text-amber-700">
                        {e.missingFields.map((m) => m.reason).join("; ")}
                      </span>
                    )}
                  </div>
                );
              }}
            />
          )}
          {running && progress && progress.total > 0 && (
            <div className="mt-2 flex items-center gap-2 text-xs" data-testid="rename-progress">
              <div className="h-1.5 flex-1 rounded" style={{ backgroundColor: config.playerProgressBgColor }}>
                <div
                  className="h-full rounded"
                  style={{
                    width: `${Math.round((progress.current / progress.total) * 100)}%`,
                    backgroundColor: config.playerProgressFill,
                  }}
                />
              </div>
              <span>
                {progress.current}/{progress.total}
              </span>
            </div>
          )}
          <div className="flex items-center justify-between py-3 text-sm">
            <span>{chosen.length > 0 && `已选择 ${chosen.length} 首歌曲进行重命名`}</span>
            <div className="flex gap-2">
              <Button onClick={() => setStep("configure")}>← 上一步</Button>
              <Button variant="primary" disabled={chosen.length === 0 || running} onClick={() => setConfirming(true)}>
                {running ? (
                  <>
                    <Loader2 size={14} className="animate-spin" />
                    {progress ? `重命名中 ${progress.current}/${progress.total}...` : "执行中..."}
                  </>
                ) : (
                  `确认重命名 (${chosen.length}首)`
                )}
              </Button>
            </div>
          </div>
        </div>
      )}

      {step === "result" && (
        <div className="mx-auto flex w-full max-w-3xl min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-4 text-sm">
          <p>✅ 重命名成功：{done.length} 首</p>
          {conflicts.length > 0 && <p>⚠️ 成功但有冲突（自动加序号）：{conflicts.length} 首</p>}
          <p>❌ 重命名失败：{failed.length} 首</p>
          <p>⏭️ 已跳过：{byCategory.matched.length} 首</p>
          {conflicts.length > 0 && (
            <section>
              <h2 className="mt-2 font-medium">冲突详情（目标文件已存在，自动添加序号）</h2>
              {conflicts.map((r) => (
                <p key={r.absPath} className="text-xs">
                  {r.oldName} 预期: {r.expectedName} → 实际: {r.newName}
                </p>
              ))}
            </section>
          )}
          {failed.length > 0 && (
            <section>
              <h2 className="mt-2 font-medium">失败详情</h2>
              {failed.map((r) => (
                <p key={r.absPath} className="text-xs">
                  {r.oldName} {r.error}
                </p>
              ))}
            </section>
          )}
          <div className="flex justify-end py-3">
            <Button variant="primary" onClick={onClose}>
              完成，返回曲库
            </Button>
          </div>
        </div>
      )}

      <Modal
        open={confirming}
        onClose={() => setConfirming(false)}
        title="⚠️ 确认批量重命名"
        className="max-w-md"
        footer={
          <div className="flex justify-end gap-2">
            <Button onClick={() => setConfirming(false)}>取消</Button>
            <Button variant="primary" onClick={() => void run()}>
              确认执行
            </Button>
          </div>
        }
      >
        <p className="text-sm">即将对 {chosen.length} 首歌曲执行重命名操作。此操作将修改文件名，建议提前备份。</p>
        <ul className="mt-2 text-sm">
          <li>• 可重命名：{chosen.filter((e) => e.category === "renamable").length} 首</li>
          <li>• 信息不全：{chosen.filter((e) => e.category === "incomplete").length} 首（用户手动选择）</li>
          <li>• 已符合跳过：{byCategory.matched.length} 首</li>
        </ul>
      </Modal>
    </div>
  );
}
