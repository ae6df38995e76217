import { describe, expect, it } from "vitest";
import type { WifiDeviceInfo, WifiSyncManifest } from "../foundation/records";
import { confirmConnected, manualDevice, mergeScan, putLast } from "./deviceList";

const dev = (id: string, lastSeen: number, name = id, ip = "127.0.0.1"): WifiDeviceInfo => ({
  id,
  name,
  ip,
  port: 5000,
  deviceType: "android",
  lastSeen,
  syncCapabilities: ["push"],
});

const manifest = (id: string, name: string): WifiSyncManifest => ({
  device: { ...dev(id, 1, name, "10.0.0.9"), port: 9999 },
  rootName: "Music",
  generatedAt: 1,
  files: [],
});

describe("device list", () => {
  it.each<[string, WifiDeviceInfo[], WifiDeviceInfo[], string[]]>([
    ["reported devices replace listed ones", [dev("a", 0, "old")], [dev("a", 90_000, "new")], ["a:new"]],
    ["an unreported device stays while younger than 30 s", [dev("a", 70_001), dev("b", 70_000)], [], ["a:a"]],
    ["new devices come at the end", [dev("a", 99_000)], [dev("c", 100_000), dev("a", 100_000)], ["a:a", "c:c"]],
  ])("%s", (_, listed, reported, want) => {
    expect(mergeScan(listed, reported, 100_000).map((d) => `${d.id}:${d.name}`)).toEqual(want);
  });

  it("a manual connection lists the manifest's device at the typed address and port 7879", () => {
    const d = manualDevice(manifest("m", "手机"), "192.0.2.5", 42);
    expect(d).toEqual({ ...dev("m", 42, "手机", "192.0.2.5"), port: 7879 });
    expect(putLast([dev("m", 0), dev("x", 0)], d).map((e) => [e.id, e.ip])).toEqual([
      ["x", "127.0.0.1"],
      ["m", "192.0.2.5"],
    ]);
  });

  it.each<[string, WifiDeviceInfo[], string[]]>([
    ["the listed device is seen now under the manifest's name", [dev("a", 1), dev("b", 1)], ["a:1", "b:新名字:50"]],
    ["an unlisted one is added at the selected address", [dev("a", 1)], ["a:1", "b:新名字:50"]],
  ])("%s", (_, listed, want) => {
    const selected = dev("b", 1, "b", "127.0.0.1");
    const got = confirmConnected(listed, selected, manifest("b", "新名字"), 50);
    expect(got.map((d) => (d.id === "b" ? `b:${d.name}:${d.lastSeen}` : `${d.id}:${d.lastSeen}`))).toEqual(want);
    expect(got.find((d) => d.id === "b")).toMatchObject({ ip: "127.0.0.1", port: 5000 });
  });
});
