/*
 * Fetches a peer's manifest, parses it and replaces what the peer says about its own address with
 * the address that was asked. The connection check is built on the same fetch and keeps only the
 * device id from it.
 */
#include "wifi_transfer/remote_manifest.h"

#include <utility>

#include "common/clock.h"

namespace vedided::wifi {

Result<WifiSyncManifest> fetch_remote_manifest(const std::string& device_ip,
                                               std::uint16_t device_port,
                                               const PhoneClientLimits& limits) {
  Result<std::string> body =
      fetch_record_body(device_ip, device_port, "/manifest", limits.manifest, limits,
                        "fetch manifest failed: ", "parse manifest failed: ");
  if (!body) return std::move(body).take_error();
  Result<WifiSyncManifest> manifest = WifiSyncManifest::deserialize(*body);
  if (!manifest) return Error{"parse manifest failed: " + manifest.error()};
  manifest->device.ip = device_ip;
  manifest->device.port = device_port;
  manifest->device.last_seen = now_millis();
  return manifest;
}

Status connect_to_device(const std::string& device_id, const std::string& device_ip,
                         std::uint16_t device_port, const PhoneClientLimits& limits) {
  Result<WifiSyncManifest> manifest = fetch_remote_manifest(device_ip, device_port, limits);
  if (!manifest) return std::move(manifest).take_error();
  // Compared only after the whole manifest has been read, so an empty id still demands a valid
  // manifest.
  if (!device_id.empty() && manifest->device.id != device_id) return Error{"device id mismatch"};
  return ok_status();
}

}  // namespace vedided::wifi
