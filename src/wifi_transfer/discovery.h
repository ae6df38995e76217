// Discovery on the local network: the broadcaster announcing the desktop's own record every cycle
// to a list of broadcast targets, the listener keeping the records other devices announce in the
// running service's peer cache, and the nearby devices the page asks for. The tasks run on
// threads of their own until the service's running flag is cleared (a stop wakes them at once).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/service_endpoints.h"
#include "wifi_transfer/runtime.h"

namespace vedided::wifi {

inline constexpr std::uint64_t kPeerAgeLimitMs = 15000;
inline constexpr std::size_t kPeerCacheLimit = 1024;
inline constexpr std::size_t kDatagramBuffer = 2048;

struct DiscoveryConfig {
  std::string listen_address = "0.0.0.0";
  std::uint16_t port = 7878;
  std::string limited_broadcast = "255.255.255.255";
  std::vector<std::string> fixed_broadcasts;
  // The local IPv4 addresses the system would send from, one per probe (may repeat, may be
  // "0.0.0.0" or loopback, which add nothing).
  std::function<std::vector<std::string>()> probe_local_addresses;
  std::chrono::milliseconds cycle{3000};
  std::chrono::milliseconds receive_wait{250};
  std::chrono::milliseconds bind_retry{2000};  // how long a taken port is tried again
};

// The configuration from the service endpoints, probing through the real network interfaces.
DiscoveryConfig discovery_config(const host::ServiceEndpoints& endpoints);

// The sorted, de-duplicated target texts "a.b.c.d:port": the limited broadcast, the /24
// broadcast of every probed address that is not 0.x or 127.x, the fixed ones. Logs its lines.
std::vector<std::string> broadcast_targets(const std::vector<std::string>& local_addresses,
                                           const DiscoveryConfig& config);

// The broadcaster's and the listener's bodies; each returns when the runtime stops (or its
// socket cannot be had).
void run_broadcaster(std::shared_ptr<WifiRuntime> runtime, const DiscoveryConfig& config);
void run_discovery_listener(std::shared_ptr<WifiRuntime> runtime, const DiscoveryConfig& config);

// Handles one received datagram (the listener's step after a receive): a record of another device
// is stored with the source address as `ip` and `now_ms` as `lastSeen`; entries past the age
// limit are dropped on insert and the cache holds at most kPeerCacheLimit devices.
void handle_discovery_datagram(const WifiRuntime& runtime, std::string_view bytes,
                               const std::string& source_ip, std::uint16_t source_port,
                               std::uint64_t now_ms);

// The devices heard from within the age limit at `now_ms`, newest first (stable).
std::vector<WifiDeviceInfo> nearby_devices(const PeerCache& peers, std::uint64_t now_ms);

// The command's body: [] without a service. Errors: kRuntimePoisoned, "peer cache poisoned".
Result<std::vector<WifiDeviceInfo>> scan_nearby_devices(RuntimeSlot& slot, std::uint64_t now_ms);

}  // namespace vedided::wifi
