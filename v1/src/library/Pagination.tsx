import type { CSSProperties } from "react";
import { OptionSelect } from "../foundation/OptionSelect";
import { useTheme } from "../foundation/ThemeProvider";
import { pageButtons } from "./batchOps";
import { PAGE_SIZES, type PageSize } from "./listPipeline";

export interface PaginationProps {
  currentPage: number;
  totalPages: number;
  pageSize: PageSize;
  totalItems: number;
  onPageChange: (page: number) => void;
  onPageSizeChange: (size: PageSize) => void;
  pageSizeOptions?: readonly PageSize[];
}

export function Pagination({
  currentPage,
  totalPages,
  pageSize,
  totalItems,
  onPageChange,
  onPageSizeChange,
  pageSizeOptions = PAGE_SIZES,
}: PaginationProps) {
  const { config } = useTheme();
  const first = (currentPage - 1) * pageSize + 1;
  const last = Math.min(currentPage * pageSize, totalItems);
  const vars = {
    "--pg-text": config.paginationText,
    "--pg-hover": config.paginationHoverBg,
    "--pg-border": config.paginationBorder,
    "--pg-disabled": config.paginationDisabled,
  } as CSSProperties;
  const navClass =
    "h-8 shrink-0 rounded-lg border border-(--pg-border) px-3 whitespace-nowrap text-(--pg-text) hover:bg-(--pg-hover) disabled:text-(--pg-disabled) disabled:hover:bg-transparent";
  return (
    <nav
      className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1 border-t px-4 py-2 text-xs"
      style={{ ...vars, borderColor: config.border, color: config.paginationText }}
      aria-label="分页"
    >
      <div className="flex items-center gap-1 whitespace-nowrap">
        <span>
          共 {totalItems} 条，第 {first}-{last} 条
        </span>
        <span className="ml-2">每页</span>
        <OptionSelect
          aria-label="每页条数"
          className="h-7 rounded-md border px-1"
          style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
          options={pageSizeOptions.map((n) => [String(n), String(n)] as const)}
          value={String(pageSize)}
          onChange={(v) => onPageSizeChange(Number(v) as PageSize)}
        />
        <span>条</span>
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <button
          type="button"
          className={navClass}
          disabled={currentPage <= 1}
          onClick={() => onPageChange(currentPage - 1)}
        >
          上一页
        </button>
        {pageButtons(currentPage, totalPages).map((p, i) =>
          p === "..." ? (
            <span key={`gap${i}`} className="px-1">
              ...
            </span>
          ) : (
            <button
              key={p}
              type="button"
              aria-current={p === currentPage ? "page" : undefined}
              className="h-8 min-w-8 rounded-lg px-2 hover:bg-(--pg-hover)"
              style={
                p === currentPage
                  ? { backgroundColor: config.paginationActiveBg, color: config.paginationActiveText }
                  : undefined
              }
              onClick={() => onPageChange(p)}
            >
              {p}
            </button>
          ),
        )}
        <button
          type="button"
          className={navClass}
          disabled={currentPage >= totalPages}
          onClick={() => onPageChange(currentPage + 1)}
        >
          下一页
        </button>
      </div>
    </nav>
  );
}
