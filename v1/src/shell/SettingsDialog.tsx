import { useState, type CSSProperties, type ReactNode } from "react";
import { Button } from "../foundation/Button";
import { Modal } from "../foundation/Modal";
import { pickLibraryDir } from "../foundation/commands";
import type { CloseAction } from "../foundation/records";
import { LightThemeScope, useTheme } from "../foundation/ThemeProvider";
import { controlColorVars, THEMES } from "../foundation/theme";
import { PRODUCT_NAME } from "../foundation/product";

export interface SettingsDialogProps {
  open: boolean;
  onClose: () => void;
  libraryRoot: string;
  autoStart: boolean;
  closeAction: CloseAction;
  aiIncludeLyrics: boolean;
  isMobile?: boolean;
  onSave: (libraryRoot: string, autoStart: boolean, closeAction: CloseAction, aiIncludeLyrics: boolean) => void;
}

interface Fields {
  libraryRoot: string;
  autoStart: boolean;
  closeAction: CloseAction;
  aiIncludeLyrics: boolean;
}

/** The settings: library folder, start with the system, close button, AI lyrics. Validates nothing. */
export function SettingsDialog(props: SettingsDialogProps) {
  const { config } = useTheme();
  const { open, onClose, onSave } = props;
  const given: Fields = {
    libraryRoot: props.libraryRoot,
    autoStart: props.autoStart,
    closeAction: props.closeAction,
    aiIncludeLyrics: props.aiIncludeLyrics,
  };
  const [fields, setFields] = useState<Fields>(given);
  // The working copy follows the given values whenever the dialog opens or they change while open.
  const key = open ? JSON.stringify(given) : null;
  const [syncedKey, setSyncedKey] = useState<string | null>(null);
  if (key !== syncedKey) {
    setSyncedKey(key);
    if (open) setFields(given);
  }

  const set = (patch: Partial<Fields>) => setFields((f) => ({ ...f, ...patch }));
  const choose = () => {
    pickLibraryDir().then(
      (dir) => {
        if (typeof dir === "string" && dir !== "") set({ libraryRoot: dir });
      },
      (e: unknown) => console.error("选择目录失败:", e),
    );
  };

  return (
    <Modal
      open={open}
      title="设置"
      onClose={onClose}
      className="max-w-lg"
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button
            variant="primary"
            onClick={() => onSave(fields.libraryRoot, fields.autoStart, fields.closeAction, fields.aiIncludeLyrics)}
          >
            确定
          </Button>
        </div>
      }
    >
      <div
        className="space-y-3 text-sm"
        style={{ color: config.text, "--settings-note": config.textSecondary } as CSSProperties}
      >
        <Section title="曲库目录">
          <div className="flex items-center gap-2">
            <div
              className={`min-w-0 flex-1 truncate ${fields.libraryRoot ? "" : "text-(--settings-note)"}`}
              title={fields.libraryRoot || undefined}
              data-testid="settings-library-root"
            >
              {fields.libraryRoot || "未设置曲库目录"}
            </div>
            <Button size="sm" variant="secondary" title="选择目录" onClick={choose}>
              选择目录
            </Button>
            {fields.libraryRoot ? (
              <Button size="sm" variant="ghost" title="清空" onClick={() => set({ libraryRoot: "" })}>
                清空
              </Button>
            ) : null}
          </div>
        </Section>
        <Section title="开机自动启动">
          <Switch
            label={`开机时自动启动 ${PRODUCT_NAME}`}
            checked={fields.autoStart}
            onChange={(v) => set({ autoStart: v })}
          />
        </Section>
        <Section title="关闭按钮行为">
          <Radio
            checked={fields.closeAction === "exit"}
            onSelect={() => set({ closeAction: "exit" })}
            label="直接退出应用"
            note="点击关闭按钮后应用完全退出"
          />
          <Radio
            checked={fields.closeAction === "minimize_to_tray"}
            onSelect={() => set({ closeAction: "minimize_to_tray" })}
            label="最小化到系统托盘"
            note="点击关闭按钮后隐藏到托盘，双击托盘图标恢复窗口"
          />
        </Section>
        <Section title="AI批量打标签">
          <Switch label="携带歌词内容" checked={fields.aiIncludeLyrics} onChange={(v) => set({ aiIncludeLyrics: v })} />
          <p className="mt-1 text-xs text-(--settings-note)">开启后AI将根据歌词内容推荐标签，每批处理10首歌曲</p>
          <div className="mt-2 rounded-md border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-800">
            💡 提示：开启后token消耗将增加5-6倍，但标签准确性会提升
          </div>
        </Section>
        <div className="text-xs text-(--settings-note)">
          <p>提示：</p>
          <ul className="list-disc pl-5">
            <li>选择你的音乐文件夹作为曲库根目录</li>
            <li>设置后会自动扫描该目录下的音乐文件</li>
            <li>标签数据会保存在曲库根目录的 JSON 文件中</li>
          </ul>
        </div>
      </div>
    </Modal>
  );
}

/** The settings panels' fixed light colours, the same in every theme; notes read at 4.5:1 on them. */
const PANEL = { background: "#f1f5f9", text: "#334155", note: "#475569" };

/**
 * The panel's own colour scheme and control colours: the light theme's, so that its radios and
 * whatever else the browser draws follow the light panel, not a dark page around it.
 */
const PANEL_STYLE = {
  backgroundColor: PANEL.background,
  color: PANEL.text,
  colorScheme: "light",
  "--settings-note": PANEL.note,
  ...controlColorVars(THEMES.light),
} as CSSProperties;

/** A group of settings on a light grey panel; its buttons and radios take the light theme's colours. */
function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="rounded-lg p-3" style={PANEL_STYLE}>
      <h3 className="mb-2 text-sm font-semibold">{title}</h3>
      <LightThemeScope>{children}</LightThemeScope>
    </section>
  );
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex cursor-pointer items-center justify-between gap-3">
      <span>{label}</span>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={() => onChange(!checked)}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${checked ? "bg-blue-500" : "bg-slate-300"}`}
      >
        <span
          className={`absolute top-0.5 left-0.5 h-5 w-5 rounded-full bg-white shadow transition-transform ${
            checked ? "translate-x-5" : ""
          }`}
        />
      </button>
    </label>
  );
}

function Radio({
  checked,
  onSelect,
  label,
  note,
}: {
  checked: boolean;
  onSelect: () => void;
  label: string;
  note: string;
}) {
  return (
    <label className="flex cursor-pointer items-start gap-2 py-1">
      <input type="radio" className="mt-1" checked={checked} onChange={onSelect} />
      <span>
        <span className="block">{label}</span>
        <span className="block text-xs text-(--settings-note)">{note}</span>
      </span>
    </label>
  );
}
