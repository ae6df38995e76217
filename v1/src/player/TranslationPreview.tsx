// The preview of a lyric translation over the player view: how to save it, the text that would
// be saved, and retry, discard and save.
import { X } from "lucide-react";
import type { LyricDisplayMode } from "./lyricView";
import type { LyricTranslation } from "./useLyricTranslation";

const MODE_LABELS: Record<LyricDisplayMode, string> = {
  bilingual: "双语显示",
  translated: "仅译文",
  original: "仅原文",
};

function Choice({ on, onClick, children }: { on: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      className={on ? "rounded bg-white/25 px-2 py-0.5" : "rounded px-2 py-0.5 hover:bg-white/10"}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function TranslationPreview({
  t,
  mode,
  setMode,
}: {
  t: LyricTranslation;
  mode: LyricDisplayMode;
  setMode: (mode: LyricDisplayMode) => void;
}) {
  if (t.result === null) return null;
  const replace = t.saveMode === "replace";
  return (
    <div
      className="absolute inset-0 z-50 flex items-center justify-center bg-black/50 p-6"
      role="dialog"
      aria-label="翻译预览"
    >
      <div className="flex max-h-full w-full max-w-xl flex-col rounded-xl bg-neutral-900 p-4 text-sm">
        <div className="flex items-center justify-between">
          <span className="font-semibold">
            翻译预览 - {t.language}
            <span className="ml-2 rounded bg-white/10 px-2 py-0.5 text-xs">
              {replace ? "替换模式" : MODE_LABELS[mode]}
            </span>
          </span>
          <button type="button" title="关闭" className="rounded p-1 hover:bg-white/10" onClick={t.discard}>
            <X size={16} />
          </button>
        </div>
        <div className="mt-3 flex items-center gap-2 text-xs">
          <span>保存方式</span>
          <Choice
            on={replace}
            onClick={() => {
              t.setSaveMode("replace");
              setMode("original");
            }}
          >
            替换原文
          </Choice>
          <Choice
            on={!replace}
            onClick={() => {
              t.setSaveMode("bilingual");
              setMode("bilingual");
            }}
          >
            双语保存
          </Choice>
        </div>
        {!replace && (
          <div className="mt-2 flex items-center gap-2 text-xs">
            <span>预览</span>
            <Choice on={mode === "original"} onClick={() => setMode("original")}>
              原文
            </Choice>
            <Choice on={mode === "translated"} onClick={() => setMode("translated")}>
              译文
            </Choice>
            <Choice on={mode === "bilingual"} onClick={() => setMode("bilingual")}>
              双语
            </Choice>
          </div>
        )}
        <pre
          className="mt-3 min-h-0 flex-1 overflow-auto rounded bg-black/40 p-3 whitespace-pre-wrap"
          data-testid="translation-text"
        >
          {t.previewText(mode)}
        </pre>
        <div className="mt-3 flex justify-end gap-2">
          <button
            type="button"
            className="rounded px-3 py-1 hover:bg-white/10 disabled:opacity-40"
            disabled={t.busy}
            onClick={() => void t.translate()}
          >
            重试
          </button>
          <button type="button" className="rounded px-3 py-1 hover:bg-white/10" onClick={t.discard}>
            取消
          </button>
          <button type="button" className="rounded bg-white px-3 py-1 text-black" onClick={() => void t.save()}>
            {replace ? "确认替换" : "确认保存"}
          </button>
        </div>
      </div>
    </div>
  );
}
