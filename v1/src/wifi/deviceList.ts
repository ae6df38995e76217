// The view's list of phones: merged from each scan of the native peer cache, with devices that a
// scan no longer reports kept for a while, and the records that a connection adds.
import type { WifiDeviceInfo, WifiSyncManifest } from "../foundation/records";

export const SCAN_INTERVAL_MS = 5000;
export const DEVICE_KEEP_MS = 30000;
export const MANUAL_PORT = 7879;

/**
 * Listed devices the scan reports are replaced by the reported records, the others stay while
 * younger than DEVICE_KEEP_MS; reported devices not yet listed are added at the end.
 */
export function mergeScan(
  listed: readonly WifiDeviceInfo[],
  reported: readonly WifiDeviceInfo[],
  now: number,
): WifiDeviceInfo[] {
  const byId = new Map(reported.map((d) => [d.id, d]));
  const out: WifiDeviceInfo[] = [];
  for (const d of listed) {
    const fresh = byId.get(d.id);
    if (fresh) out.push(fresh);
    else if (now - d.lastSeen < DEVICE_KEEP_MS) out.push(d);
  }
  const have = new Set(listed.map((d) => d.id));
  for (const d of reported) if (!have.has(d.id)) out.push(d);
  return out;
}

/** The device a manual connection makes of a manifest: the typed address and the transfer port. */
export function manualDevice(manifest: WifiSyncManifest, address: string, now: number): WifiDeviceInfo {
  const { id, name, deviceType, syncCapabilities } = manifest.device;
  return { id, name, deviceType, syncCapabilities, ip: address, port: MANUAL_PORT, lastSeen: now };
}

/** The list with `device` at the end in place of any listed device with its id. */
export function putLast(listed: readonly WifiDeviceInfo[], device: WifiDeviceInfo): WifiDeviceInfo[] {
  return [...listed.filter((d) => d.id !== device.id), device];
}

/**
 * After a manifest arrived from `selected`: the listed device with the manifest's id is seen now
 * under the manifest's name; without one, a device from the manifest at the selected address.
 */
export function confirmConnected(
  listed: readonly WifiDeviceInfo[],
  selected: WifiDeviceInfo,
  manifest: WifiSyncManifest,
  now: number,
): WifiDeviceInfo[] {
  const m = manifest.device;
  if (listed.some((d) => d.id === m.id)) {
    return listed.map((d) => (d.id === m.id ? { ...d, lastSeen: now, name: m.name } : d));
  }
  return [
    ...listed,
    {
      id: m.id,
      name: m.name,
      deviceType: m.deviceType,
      syncCapabilities: m.syncCapabilities,
      ip: selected.ip,
      port: selected.port,
      lastSeen: now,
    },
  ];
}
