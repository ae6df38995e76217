// The view's link to the Wi-Fi service: started with the library root while the view is open,
// the phones found by a scan every 5 s, the chosen phone and its manifest, and the manual
// connection by address. The information and error texts of the view live here too.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  failureText,
  wifiFetchRemoteManifest,
  wifiGetSyncProgress,
  wifiScanNearbyDevices,
  wifiStartSyncService,
  wifiStopSyncService,
} from "../foundation/commands";
import type { WifiDeviceInfo, WifiSyncManifest } from "../foundation/records";
import { MANUAL_PORT, SCAN_INTERVAL_MS, confirmConnected, manualDevice, mergeScan, putLast } from "./deviceList";
import { showReportedRun } from "./syncRunStore";

// Starts and stops go to the native side one after another, so that the stop of a view (or of
// a root) that closes never lands after the start of the next one.
let serviceQueue: Promise<unknown> = Promise.resolve();
function queued<T>(call: () => Promise<T>): Promise<T> {
  const next = serviceQueue.then(call, call);
  serviceQueue = next.catch(() => undefined);
  return next;
}

export interface WifiSession {
  starting: boolean;
  scanning: boolean;
  devices: WifiDeviceInfo[];
  selected: WifiDeviceInfo | null;
  manifest: WifiSyncManifest | null;
  info: string;
  error: string;
  setInfo: (text: string) => void;
  setError: (text: string) => void;
  selectDevice: (device: WifiDeviceInfo) => void;
  /** Forgets the chosen phone and its manifest, then scans. */
  refresh: () => void;
  connectManually: (address: string) => Promise<boolean>;
}

export function useWifiSession(libraryRoot: string | null): WifiSession {
  const [starting, setStarting] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [devices, setDevices] = useState<WifiDeviceInfo[]>([]);
  const [selected, setSelected] = useState<WifiDeviceInfo | null>(null);
  const [manifest, setManifest] = useState<WifiSyncManifest | null>(null);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const selectedRef = useRef<WifiDeviceInfo | null>(null);
  selectedRef.current = selected;
  const openRef = useRef(true);

  const scan = useCallback(async () => {
    setScanning(true);
    try {
      const found = await wifiScanNearbyDevices();
      if (!openRef.current) return;
      setDevices((listed) => mergeScan(listed, found, Date.now()));
      if (found.length > 0 && selectedRef.current === null) {
        selectedRef.current = found[0];
        setSelected(found[0]);
      }
    } catch (e) {
      if (openRef.current) setError(`扫描设备失败：${failureText(e)}`);
    } finally {
      if (openRef.current) setScanning(false);
    }
  }, []);

  useEffect(() => {
    if (!libraryRoot) return;
    openRef.current = true;
    setStarting(true);
    void queued(() => wifiStartSyncService(libraryRoot)).then(
      async () => {
        if (!openRef.current) return;
        setInfo("同步服务已启动");
        setStarting(false);
        try {
          const p = await wifiGetSyncProgress();
          if (openRef.current && p.isSyncing) {
            showReportedRun(p);
            setInfo(`${p.direction === "pull" ? "正在拉取" : "正在推送"}：${p.completed}/${p.total}`);
          }
        } catch {
          // Only tells whether a run is going on; without it the view starts idle.
        }
      },
      (e) => {
        if (!openRef.current) return;
        setError(`启动同步服务失败：${failureText(e)}`);
        setStarting(false);
      },
    );
    void scan();
    const timer = setInterval(() => void scan(), SCAN_INTERVAL_MS);
    return () => {
      openRef.current = false;
      clearInterval(timer);
      void queued(() => wifiStopSyncService()).catch(() => undefined);
    };
  }, [libraryRoot, scan]);

  useEffect(() => {
    if (!selected) {
      setManifest(null);
      return;
    }
    let current = true;
    setInfo("");
    setError("");
    wifiFetchRemoteManifest(selected.ip, selected.port).then(
      (m) => {
        if (!current) return;
        setManifest(m);
        setInfo(`已连接到 ${m.device.name}`);
        setDevices((listed) => confirmConnected(listed, selected, m, Date.now()));
      },
      (e) => {
        if (!current) return;
        setManifest(null);
        setError(`获取设备清单失败：${failureText(e)}`);
      },
    );
    return () => {
      current = false;
    };
  }, [selected]);

  const refresh = useCallback(() => {
    selectedRef.current = null;
    setSelected(null);
    setManifest(null);
    setInfo("");
    setError("");
    void scan();
  }, [scan]);

  const connectManually = useCallback(async (typed: string) => {
    const address = typed.trim();
    if (!address) return false;
    setError("");
    try {
      const m = await wifiFetchRemoteManifest(address, MANUAL_PORT);
      const device = manualDevice(m, address, Date.now());
      setDevices((listed) => putLast(listed, device));
      selectedRef.current = device;
      setSelected(device);
      return true;
    } catch (e) {
      setError(`连接 ${address}:${MANUAL_PORT} 失败：${failureText(e)}`);
      return false;
    }
  }, []);

  const selectDevice = useCallback((device: WifiDeviceInfo) => {
    selectedRef.current = device;
    setSelected(device);
  }, []);

  return {
    starting,
    scanning,
    devices,
    selected,
    manifest,
    info,
    error,
    setInfo,
    setError,
    selectDevice,
    refresh,
    connectManually,
  };
}
