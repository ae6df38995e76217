// The sidebar's width: while the resize handle is held, the width follows the pointer (180..400).
import { useCallback, useEffect, useState } from "react";

export const SIDEBAR_MIN = 180;
export const SIDEBAR_MAX = 400;

export function useSidebarResize() {
  const [sidebarWidth, setSidebarWidth] = useState(240);
  const [isResizing, setIsResizing] = useState(false);

  useEffect(() => {
    if (!isResizing) return;
    const onMove = (e: MouseEvent) => setSidebarWidth(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, e.clientX)));
    const onUp = () => setIsResizing(false);
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
    };
  }, [isResizing]);

  const onResizeStart = useCallback((e: { preventDefault: () => void }) => {
    e.preventDefault();
    setIsResizing(true);
  }, []);

  return { sidebarWidth, isResizing, onResizeStart };
}
