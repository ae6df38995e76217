/*
 * Reads the service endpoints from a fake environment, so the process's real variables play no
 * part. A test builds a lookup from a map, passes it to read_service_endpoints and compares the
 * fields with the overrides or the defaults. Values that cannot be used come back through the
 * rejected list, while their field keeps its default.
 */
#include "platform/service_endpoints.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vedided::host {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by copy because the lookup outlives the call to env_of. A missing variable
  // gives nullopt and one set to "" gives an empty string; the reader treats these two
  // differently.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ServiceEndpoints, DefaultsWithoutVariables) {
  std::vector<std::string> rejected;
  ServiceEndpoints e = read_service_endpoints(env_of({}), &rejected);
  EXPECT_EQ(e.wifi_discovery_port, 7878);
  EXPECT_EQ(e.wifi_transfer_port, 7879);
  EXPECT_EQ(e.wifi_limited_broadcast, "255.255.255.255");
  EXPECT_EQ(e.wifi_fixed_broadcasts, (std::vector<std::string>{"192.168.3.255", "192.168.1.255",
                                                               "10.0.0.255", "172.16.255.255"}));
  EXPECT_TRUE(rejected.empty());
}

TEST(ServiceEndpoints, VariablesOverrideTheirFieldOnly) {
  std::vector<std::string> rejected;
  ServiceEndpoints e =
      read_service_endpoints(env_of({{"VEDIDED_WIFI_DISCOVERY_PORT", "0"},
                                     {"VEDIDED_WIFI_TRANSFER_PORT", "65535"},
                                     {"VEDIDED_WIFI_LIMITED_BROADCAST", "127.255.255.255"},
                                     {"VEDIDED_WIFI_FIXED_BROADCASTS", ""},
                                     {"VEDIDED_WIFI_BIND_ADDRESS", "127.0.0.1"},
                                     {"VEDIDED_WIFI_PROBE_INTERFACES", "off"}}),
                             &rejected);
  // Both ends of the port range, 0 and 65535, are accepted. An empty fixed-broadcast variable is
  // also valid and means no addresses, unlike an empty limited broadcast, which the next test
  // expects to be rejected.
  EXPECT_EQ(e.wifi_discovery_port, 0);
  EXPECT_EQ(e.wifi_transfer_port, 65535);
  EXPECT_EQ(e.wifi_limited_broadcast, "127.255.255.255");
  EXPECT_TRUE(e.wifi_fixed_broadcasts.empty());
  EXPECT_EQ(e.wifi_bind_address, "127.0.0.1");
  EXPECT_FALSE(e.wifi_probe_interfaces);
  EXPECT_TRUE(rejected.empty());

  // A second read starts again from the defaults: the transfer port is back at 7879, not the 65535
  // of the read before.
  e = read_service_endpoints(env_of({{"VEDIDED_WIFI_FIXED_BROADCASTS", "127.0.0.1,127.0.0.2"}}),
                             &rejected);
  EXPECT_EQ(e.wifi_fixed_broadcasts, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
  EXPECT_EQ(e.wifi_transfer_port, 7879);
}

TEST(ServiceEndpoints, UnparsableValuesKeepTheDefaultAndAreReported) {
  struct Case {
    const char* variable;
    const char* value;
  };
  // Port text must be a whole number in range with nothing around it, so 65536, a trailing letter
  // and a leading space fail. One empty item, in the middle or after a final comma, rejects the
  // whole list rather than being skipped.
  const Case cases[] = {
      {"VEDIDED_WIFI_DISCOVERY_PORT", "65536"},  {"VEDIDED_WIFI_DISCOVERY_PORT", "-1"},
      {"VEDIDED_WIFI_DISCOVERY_PORT", "78x"},    {"VEDIDED_WIFI_DISCOVERY_PORT", ""},
      {"VEDIDED_WIFI_TRANSFER_PORT", " 7879"},   {"VEDIDED_WIFI_LIMITED_BROADCAST", ""},
      {"VEDIDED_WIFI_FIXED_BROADCASTS", "a,,b"}, {"VEDIDED_WIFI_FIXED_BROADCASTS", "a,"},
  };
  // Comparing with a default-built object keeps this test valid when a default changes.
  const ServiceEndpoints defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    std::vector<std::string> rejected;
    ServiceEndpoints e = read_service_endpoints(env_of({{c.variable, c.value}}), &rejected);
    EXPECT_EQ(e.wifi_discovery_port, defaults.wifi_discovery_port);
    EXPECT_EQ(e.wifi_transfer_port, defaults.wifi_transfer_port);
    EXPECT_EQ(e.wifi_limited_broadcast, defaults.wifi_limited_broadcast);
    EXPECT_EQ(e.wifi_fixed_broadcasts, defaults.wifi_fixed_broadcasts);
    // A fatal check, since the next line reads the first element.
    ASSERT_EQ(rejected.size(), 1u);
    // rfind with position 0 can match at the start alone, which makes this a prefix test: the
    // report opens with, for example, "VEDIDED_WIFI_DISCOVERY_PORT=65536: " and the reason after
    // it is left open.
    EXPECT_EQ(rejected[0].rfind(std::string(c.variable) + "=" + c.value + ": ", 0), 0u);
  }
}

TEST(ServiceEndpoints, ServiceAddressesAreHttpBaseUrls) {
  std::vector<std::string> rejected;
  ServiceEndpoints e =
      read_service_endpoints(env_of({{"VEDIDED_MUSICBRAINZ_URL", "http://127.0.0.1:8080/mb/"},
                                     {"VEDIDED_ITUNES_URL", "https://[::1]:9"},
                                     {"VEDIDED_UPDATE_SERVER", "http://127.0.0.1:1"}}),
                             &rejected);
  EXPECT_TRUE(rejected.empty());
  // The trailing slash is dropped, so "/mb/" becomes "/mb" and a path that starts with a slash can
  // be appended.
  EXPECT_EQ(e.musicbrainz_url, "http://127.0.0.1:8080/mb");
  EXPECT_EQ(e.itunes_url, "https://[::1]:9");
  EXPECT_EQ(e.update_server, "http://127.0.0.1:1");
  EXPECT_EQ(e.lrclib_url, ServiceEndpoints().lrclib_url);

  // In order: empty, no scheme, a scheme other than http or https, no host (twice), a query, a
  // fragment.
  for (const char* value : {"", "127.0.0.1:80", "file:///x", "http://", "http:///path",
                            "http://h/?q=1", "http://h/#f"}) {
    // The list is shared by the loop's rounds; clearing it makes a size of 1 speak for this value
    // alone.
    rejected.clear();
    e = read_service_endpoints(env_of({{"VEDIDED_AI_SERVICE_URL", value}}), &rejected);
    EXPECT_EQ(rejected.size(), 1u) << value;
    EXPECT_EQ(e.ai_service_url, ServiceEndpoints().ai_service_url) << value;
  }
}

}  // namespace
}  // namespace vedided::host
