// The Wi-Fi view as the shell shows it: over the whole window with a round close button, and
// the quiet rescan after a pull that received files (no progress, no panel, the folder kept).
import type { Dispatch, SetStateAction } from "react";
import { X } from "lucide-react";
import { scanLibraryV2 } from "../foundation/commands";
import type { LibraryStateV2, TrackV2 } from "../foundation/records";
import { useTheme } from "../foundation/ThemeProvider";
import { tracksFromScan } from "../editing/trackMerges";
import { WifiSyncView } from "./WifiSyncView";

export interface WifiSyncOverlayProps {
  libraryRoot: string;
  state: LibraryStateV2;
  tracks: readonly TrackV2[];
  /** The library root at the moment of asking (the rescan reads it when a pull ends). */
  currentRoot: () => string;
  setAllTracks: Dispatch<SetStateAction<TrackV2[]>>;
  onClose: () => void;
}

export function WifiSyncOverlay(p: WifiSyncOverlayProps) {
  const { config } = useTheme();
  const rescan = async () => {
    const root = p.currentRoot();
    if (!root) return;
    try {
      const result = await scanLibraryV2(root);
      p.setAllTracks(tracksFromScan(result.tracks, Date.now()));
    } catch (e) {
      console.error("拉取后重扫曲库失败:", e);
    }
  };
  return (
    <div
      className="fixed inset-0 z-[90]"
      role="dialog"
      aria-label="WiFi 同步"
      style={{ backgroundColor: config.background }}
    >
      <WifiSyncView libraryRoot={p.libraryRoot || null} state={p.state} tracks={p.tracks} onNeedRescan={rescan} />
      <button
        type="button"
        aria-label="关闭"
        title="关闭"
        className="absolute top-2.5 right-3 z-10 flex h-8 w-8 items-center justify-center rounded-full border shadow"
        style={{ backgroundColor: config.cardBg, borderColor: config.border, color: config.text }}
        onClick={p.onClose}
      >
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
