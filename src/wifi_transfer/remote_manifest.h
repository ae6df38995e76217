// Reading a peer's manifest (GET /manifest) and confirming which device answers at an address.
// Blocking: run on the blocking pool. Any thread; nothing shared between calls.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "wifi_transfer/phone_client.h"
#include "wifi_transfer/records.h"

namespace vedided::wifi {

// The peer's manifest with its device's `ip` and `port` set to the address asked and `lastSeen`
// to now. Errors: "fetch manifest failed: {}" (bad address, no answer in time, a status outside
// 2xx as "404 Not Found"), "parse manifest failed: {}" (body broken off, over the limit, or not
// one manifest).
Result<WifiSyncManifest> fetch_remote_manifest(const std::string& device_ip,
                                               std::uint16_t device_port,
                                               const PhoneClientLimits& limits = {});

// Ok when the device answering at the address serves a manifest and, unless `device_id` is
// empty, its id is exactly `device_id`; else the fetch's error or "device id mismatch".
Status connect_to_device(const std::string& device_id, const std::string& device_ip,
                         std::uint16_t device_port, const PhoneClientLimits& limits = {});

}  // namespace vedided::wifi
