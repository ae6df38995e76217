import { askDialog, isDesktop, okCancelDialog } from "./host";

/**
 * Asks the user to confirm `message`; true when confirmed. Uses the host's native question
 * ("确认", warning, Yes/No) and falls back to the web view's own confirmation box when the host
 * is absent or its dialog fails. Never rejects.
 */
export function confirmDialog(message: string): Promise<boolean> {
  return confirmWith(askDialog, message);
}

/** The same with the buttons OK and Cancel. */
export function confirmOkCancel(message: string): Promise<boolean> {
  return confirmWith(okCancelDialog, message);
}

async function confirmWith(ask: typeof askDialog, message: string): Promise<boolean> {
  if (isDesktop()) {
    try {
      return await ask(message, { title: "确认", kind: "warning" });
    } catch {
      // fall through to the web view's box
    }
  }
  try {
    return window.confirm(message);
  } catch {
    return false;
  }
}
