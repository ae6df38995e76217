// Where the program's network peers live: one record with the built-in defaults, each field
// overridable by an environment variable so tests can point everything at 127.0.0.1.
//
//   field                       variable                          default
//   wifi_discovery_port         VEDIDED_WIFI_DISCOVERY_PORT       7878 (UDP)
//   wifi_transfer_port          VEDIDED_WIFI_TRANSFER_PORT        7879 (TCP)
//   wifi_limited_broadcast      VEDIDED_WIFI_LIMITED_BROADCAST    "255.255.255.255"
//   wifi_fixed_broadcasts       VEDIDED_WIFI_FIXED_BROADCASTS     "192.168.3.255", "192.168.1.255",
//                               (comma-separated, may be empty)   "10.0.0.255", "172.16.255.255"
//   wifi_bind_address           VEDIDED_WIFI_BIND_ADDRESS         "0.0.0.0" (listener and server)
//   wifi_probe_interfaces       VEDIDED_WIFI_PROBE_INTERFACES     on (1/on/0/off): broadcast to the
//                                                                 /24 of the probed local addresses
//   update_server               VEDIDED_UPDATE_SERVER             "https://www.vedided.com"
//   itunes_url                  VEDIDED_ITUNES_URL                "https://itunes.apple.com"
//   musicbrainz_url             VEDIDED_MUSICBRAINZ_URL           "https://musicbrainz.org"
//   netease_url                 VEDIDED_NETEASE_URL               "https://music.163.com"
//   lrclib_url                  VEDIDED_LRCLIB_URL                "https://lrclib.net"
//   discogs_url                 VEDIDED_DISCOGS_URL               "https://api.discogs.com"
//   ai_service_url              VEDIDED_AI_SERVICE_URL            "https://ai.vedided.com"
//
// The service addresses are base URLs: http or https, a host, an optional port and an optional
// path prefix, kept without a trailing '/'; a request's path is appended to them.
// A variable that is unset keeps the default; one whose value does not parse keeps the default
// and is reported on stderr. To add a field: a member here, a row in the table of the .cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vedided::host {

struct ServiceEndpoints {
  uint16_t wifi_discovery_port = 7878;
  uint16_t wifi_transfer_port = 7879;
  std::string wifi_limited_broadcast = "255.255.255.255";
  std::vector<std::string> wifi_fixed_broadcasts = {"192.168.3.255", "192.168.1.255", "10.0.0.255",
                                                    "172.16.255.255"};
  std::string wifi_bind_address = "0.0.0.0";
  bool wifi_probe_interfaces = true;
  std::string update_server = "https://www.vedided.com";
  std::string itunes_url = "https://itunes.apple.com";
  std::string musicbrainz_url = "https://musicbrainz.org";
  std::string netease_url = "https://music.163.com";
  std::string lrclib_url = "https://lrclib.net";
  std::string discogs_url = "https://api.discogs.com";
  std::string ai_service_url = "https://ai.vedided.com";
};

// Returns the value of an environment variable, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (getenv).
std::optional<std::string> process_env(const char* name);

// The defaults with every set variable applied. `rejected`, when given, receives one line per
// variable whose value was refused ("VARIABLE=value: cause"); otherwise those go to stderr.
ServiceEndpoints read_service_endpoints(const EnvLookup& env = process_env,
                                        std::vector<std::string>* rejected = nullptr);

// The process's endpoints: read from the environment on the first call (start-up makes it),
// the same record afterwards. Any thread.
const ServiceEndpoints& service_endpoints();

}  // namespace vedided::host
