import { useState } from "react";
import { ChevronRight, X } from "lucide-react";
import { openExternalLink } from "../foundation/commands";
import { useTheme } from "../foundation/ThemeProvider";
import { HelpBody } from "./helpMarkdown";
import {
  findHelpSection,
  HELP_SECTIONS,
  INITIAL_EXPANDED_HELP,
  INITIAL_HELP_SECTION,
  type HelpSection,
} from "./helpContent";
import { PAGE_VERSION, PRODUCT_HOME_URL, PRODUCT_PAGE_URL } from "./site";

export interface HelpDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

const openLink = (url: string) => {
  openExternalLink(url).catch(() => {});
};

/**
 * The help reader. It stays mounted while the page lives, so the selection and the expanded
 * sections survive closing and reopening. Only its close button closes it.
 */
export function HelpDialog({ isOpen, onClose }: HelpDialogProps) {
  const { config } = useTheme();
  const [selectedId, setSelectedId] = useState(INITIAL_HELP_SECTION);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(INITIAL_EXPANDED_HELP));

  if (!isOpen) return null;
  const selected = findHelpSection(selectedId);

  const onRow = (s: HelpSection) => {
    if (s.children) {
      setExpanded((prev) => {
        const next = new Set(prev);
        if (next.has(s.id)) next.delete(s.id);
        else next.add(s.id);
        return next;
      });
    }
    if (s.body !== undefined) setSelectedId(s.id);
  };

  const rows = (sections: readonly HelpSection[], depth: number) =>
    sections.map((s) => (
      <div key={s.id}>
        <button
          type="button"
          data-testid={`help-row-${s.id}`}
          onClick={() => onRow(s)}
          className={`flex w-full items-center gap-1 rounded-md py-1.5 pr-2 text-left text-sm ${
            s.id === selectedId
              ? "bg-blue-50 text-blue-600"
              : s.children
                ? "text-slate-500"
                : "text-slate-700 hover:bg-slate-50"
          } ${depth === 0 ? "pl-2" : depth === 1 ? "pl-6" : "pl-10"}`}
        >
          {s.children ? (
            <ChevronRight
              size={14}
              aria-hidden="true"
              className={`shrink-0 transition-transform ${expanded.has(s.id) ? "rotate-90" : ""}`}
            />
          ) : (
            <span className="inline-block w-3.5 shrink-0" />
          )}
          <span className="truncate">{s.title}</span>
        </button>
        {s.children && expanded.has(s.id) ? rows(s.children, depth + 1) : null}
      </div>
    ));

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-label="帮助文档"
        className="flex h-[600px] w-[900px] max-w-[95vw] flex-col overflow-hidden rounded-lg shadow-xl"
        style={{ backgroundColor: config.cardBg }}
      >
        <div className="flex items-center justify-between border-b border-slate-200 px-5 py-3">
          <h2 className="text-base font-semibold text-slate-800">帮助文档</h2>
          <button
            type="button"
            aria-label="Close"
            className="rounded-md p-1.5 text-slate-500 hover:bg-slate-100"
            onClick={onClose}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="flex min-h-0 flex-1">
          <nav className="scrollbar-thin w-56 shrink-0 overflow-y-auto border-r border-slate-200 p-2">
            {rows(HELP_SECTIONS, 0)}
          </nav>
          <div className="scrollbar-thin min-w-0 flex-1 overflow-y-auto p-6">
            {selected?.body !== undefined ? (
              <article className="max-w-2xl" data-testid="help-body">
                <HelpBody body={selected.body} onOpenLink={openLink} />
              </article>
            ) : (
              <div className="flex h-full items-center justify-center text-slate-400">请从左侧选择要查看的内容</div>
            )}
          </div>
        </div>
        <div className="flex items-center justify-between border-t border-slate-200 px-5 py-2 text-xs text-slate-500">
          <div className="flex gap-3">
            <span>Vedided 帮助文档</span>
            <span>版本 v{PAGE_VERSION}</span>
          </div>
          <div className="flex gap-3">
            <button type="button" className="text-blue-600 hover:underline" onClick={() => openLink(PRODUCT_PAGE_URL)}>
              产品官网
            </button>
            <button type="button" className="text-blue-600 hover:underline" onClick={() => openLink(PRODUCT_HOME_URL)}>
              访问主页
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
