// Which local IPv4 address the system would send from: a UDP socket bound to 0.0.0.0:0 and
// connected toward a far address (a UDP connect sends nothing). Short blocking calls; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vedided::wifi {

// The socket's local address after connecting toward `ip`:`port`, or nothing when no socket or
// no IPv4 local address could be had ("0.0.0.0" after a failed connect).
std::optional<std::string> local_address_toward(const char* ip, std::uint16_t port);

// The local addresses toward 1.1.1.1, 8.8.8.8 and 114.114.114.114 (port 80), in that order.
std::vector<std::string> probe_local_addresses();

}  // namespace vedided::wifi
