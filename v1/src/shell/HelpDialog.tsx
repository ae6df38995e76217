import { useState, type CSSProperties } from "react";
import { ChevronRight, X } from "lucide-react";
import { openExternalLink } from "../foundation/commands";
import { DialogFrame } from "../foundation/DialogFrame";
import { linkColor } from "../foundation/theme";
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
import { PRODUCT_NAME } from "../foundation/product";

export interface HelpDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

const openLink = (url: string) => {
  openExternalLink(url).catch(() => {});
};

/**
 * The help reader. It stays mounted while the page lives, so the selection and the expanded
 * sections survive closing and reopening. Only its close button closes it (neither Escape nor
 * the backdrop), so the frame keeps that button on screen in any window height.
 */
export function HelpDialog({ isOpen, onClose }: HelpDialogProps) {
  const { theme, config } = useTheme();
  const [selectedId, setSelectedId] = useState(INITIAL_HELP_SECTION);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(INITIAL_EXPANDED_HELP));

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
              ? "bg-(--help-selected-bg) text-(--help-link)"
              : s.children
                ? "text-(--help-text)"
                : "text-(--help-heading) hover:bg-(--help-hover)"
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
    <DialogFrame
      open={isOpen}
      onClose={onClose}
      label="帮助文档"
      closeOnEscape={false}
      closeOnBackdrop={false}
      layerClassName="z-50"
      className="flex h-[600px] w-[900px] flex-col overflow-hidden rounded-lg shadow-xl"
      style={
        {
          backgroundColor: config.cardBg,
          color: config.text,
          "--help-heading": config.text,
          "--help-text": config.textSecondary,
          "--help-link": linkColor(theme),
          "--help-rule": config.border,
          "--help-hover": config.hoverBg,
          // The light themes keep the pale blue of the chosen row, on which their link colour reads well.
          "--help-selected-bg": theme === "dark" ? config.hoverBg : "#eff6ff",
        } as CSSProperties
      }
    >
      <div className="flex items-center justify-between border-b border-(--help-rule) px-5 py-3">
        <h2 className="text-base font-semibold text-(--help-heading)">帮助文档</h2>
        <button
          type="button"
          aria-label="Close"
          className="rounded-md p-1.5 text-(--help-text) hover:bg-(--help-hover)"
          onClick={onClose}
        >
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="flex min-h-0 flex-1">
        <nav className="scrollbar-thin w-56 shrink-0 overflow-y-auto border-r border-(--help-rule) p-2">
          {rows(HELP_SECTIONS, 0)}
        </nav>
        <div className="scrollbar-thin min-w-0 flex-1 overflow-y-auto p-6">
          {selected?.body !== undefined ? (
            <article className="max-w-2xl" data-testid="help-body">
              <HelpBody body={selected.body} onOpenLink={openLink} />
            </article>
          ) : (
            <div className="flex h-full items-center justify-center text-(--help-text)">请从左侧选择要查看的内容</div>
          )}
        </div>
      </div>
      <div className="flex items-center justify-between border-t border-(--help-rule) px-5 py-2 text-xs text-(--help-text)">
        <div className="flex gap-3">
          <span>{PRODUCT_NAME} 帮助文档</span>
          <span>版本 v{PAGE_VERSION}</span>
        </div>
        <div className="flex gap-3">
          <button
            type="button"
            className="text-(--help-link) hover:underline"
            onClick={() => openLink(PRODUCT_PAGE_URL)}
          >
            产品官网
          </button>
          <button
            type="button"
            className="text-(--help-link) hover:underline"
            onClick={() => openLink(PRODUCT_HOME_URL)}
          >
            访问主页
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
