import { askDialog, checkForUpdate, messageDialog, openInBrowser } from "../foundation/host";
import { failureText } from "../foundation/commands";
import { PRODUCT_PAGE_URL } from "./site";

const TITLE = "检查更新";

/** The question asked when an update is offered: three paragraphs separated by blank lines. */
export function updateQuestion(version: string, notes: string | null): string {
  return [`发现新版本 ${version}`, `更新内容：${notes ? notes : "暂无更新说明"}`, "是否前往官网下载新版本？"].join(
    "\n\n",
  );
}

/**
 * Asks the host's updater for a newer version. An offer is always put to the user (Yes opens the
 * product web page); "up to date" and failures are shown only when not silent. Never rejects.
 */
export async function checkForUpdates(silent: boolean): Promise<void> {
  try {
    const offer = await checkForUpdate();
    if (!offer) {
      if (!silent) await messageDialog("当前已是最新版本", { title: TITLE });
      return;
    }
    const yes = await askDialog(updateQuestion(offer.version, offer.notes), { title: "发现新版本", kind: "info" });
    if (yes) await openInBrowser(PRODUCT_PAGE_URL);
  } catch (e) {
    console.error("检查更新失败:", e);
    if (silent) return;
    try {
      await messageDialog(`检查更新失败: ${failureText(e)}`, { title: TITLE });
    } catch {
      // nothing more can be shown
    }
  }
}
