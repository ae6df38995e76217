// The row of phones found, the refresh button and the manual connection by address.
import { useState } from "react";
import { RefreshCw } from "lucide-react";
import type { WifiDeviceInfo } from "../foundation/records";
import { selectedColors } from "../foundation/theme";
import { useTheme } from "../foundation/ThemeProvider";

export interface DeviceBarProps {
  devices: readonly WifiDeviceInfo[];
  selectedId: string | null;
  refreshDisabled: boolean;
  onSelect: (device: WifiDeviceInfo) => void;
  onRefresh: () => void;
  /** Resolves true when the address connected (the field is cleared then). */
  onConnect: (address: string) => Promise<boolean>;
}

export function DeviceBar({ devices, selectedId, refreshDisabled, onSelect, onRefresh, onConnect }: DeviceBarProps) {
  const { config } = useTheme();
  const [address, setAddress] = useState("");
  const connect = () => {
    if (!address.trim()) return;
    void onConnect(address).then((ok) => ok && setAddress(""));
  };
  return (
    <div
      className="flex flex-wrap items-center gap-2 border-b px-4 py-2 text-sm"
      style={{ borderColor: config.border }}
      data-testid="wifi-devices"
    >
      <span style={{ color: config.textSecondary }}>设备：</span>
      {devices.length === 0 ? (
        <span style={{ color: config.textMuted }}>
          未发现设备 — 请在手机端点击曲库右上角电脑图标，进入 WiFi 同步界面
        </span>
      ) : (
        devices.map((d) => (
          <button
            key={d.id}
            type="button"
            aria-pressed={d.id === selectedId}
            className="rounded-lg border px-3 py-1"
            style={d.id === selectedId ? selectedColors(config) : { borderColor: config.border }}
            onClick={() => onSelect(d)}
          >
            {d.name}
          </button>
        ))
      )}
      <button
        type="button"
        title="刷新"
        aria-label="刷新"
        className="rounded-lg p-1.5 disabled:opacity-50"
        disabled={refreshDisabled}
        onClick={onRefresh}
      >
        <RefreshCw size={16} aria-hidden="true" />
      </button>
      <span className="ml-auto flex items-center gap-2">
        <input
          className="h-8 w-40 rounded-lg border px-2"
          style={{ backgroundColor: config.inputBg, borderColor: config.inputBorder, color: config.text }}
          placeholder="手动输入IP"
          value={address}
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") connect();
          }}
        />
        <button
          type="button"
          className="h-8 rounded-lg px-3 disabled:opacity-50"
          style={{ backgroundColor: config.buttonPrimaryBg, color: config.buttonPrimaryText }}
          disabled={!address.trim()}
          onClick={connect}
        >
          连接
        </button>
      </span>
    </div>
  );
}
