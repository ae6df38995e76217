/*
 * Builds the endpoint record by laying environment variables over the built-in defaults. A table
 * pairs each variable with a function that parses its text and stores the value in one field; the
 * reader walks the table and applies the variables that are set. A refused value becomes a report
 * line and the walk goes on, so one bad setting leaves the others in force. The process-wide
 * record is made once, so a variable must be set before that first call to count.
 */
#include "platform/service_endpoints.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/log.h"

namespace vedided::host {
namespace {

Result<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Reading into a wider type lets 65536 reach the range check instead of wrapping to 0 in 16
  // bits. The end check refuses trailing text: "78x" parses as 78 but stops before the x.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return Error{"expected a port number from 0 to 65535"};
  }
  return static_cast<uint16_t>(value);
}

Result<std::string> parse_host(std::string_view text) {
  if (text.empty()) return Error{"expected an address"};
  return std::string(text);
}

Result<bool> parse_switch(std::string_view text) {
  if (text == "1" || text == "on") return true;
  if (text == "0" || text == "off") return false;
  return Error{"expected 1, on, 0 or off"};
}

// Comma-separated addresses; the empty text is the empty list.
Result<std::vector<std::string>> parse_host_list(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t begin = 0;
  for (;;) {
    size_t comma = text.find(',', begin);
    std::string_view item =
        text.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    if (item.empty()) return Error{"expected comma-separated addresses"};
    out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return out;
}

// An http or https address with a host, without query or fragment; the trailing '/' is dropped.
Result<std::string> parse_base_url(std::string_view text) {
  std::string_view rest;
  if (text.rfind("http://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("https://", 0) == 0) {
    rest = text.substr(8);
  } else {
    return Error{"expected an http or https address"};
  }
  if (rest.empty() || rest.front() == '/' || rest.find_first_of("?# ") != std::string_view::npos) {
    return Error{"expected a host and an optional path, without query or fragment"};
  }
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Parses `text` into the field `Member`; the field is left alone when it does not parse.
template <auto Member, auto Parse>
Status set_field(ServiceEndpoints& endpoints, std::string_view text) {
  auto parsed = Parse(text);
  if (!parsed) return Error{parsed.error()};
  endpoints.*Member = std::move(*parsed);
  return ok_status();
}

// Field and parser are template arguments of set_field, so every instance has this one signature
// and a plain function pointer fits fields of different types.
struct Override {
  const char* variable;
  Status (*apply)(ServiceEndpoints&, std::string_view);
};

const Override kOverrides[] = {
    {"VEDIDED_WIFI_DISCOVERY_PORT", set_field<&ServiceEndpoints::wifi_discovery_port, parse_port>},
    {"VEDIDED_WIFI_TRANSFER_PORT", set_field<&ServiceEndpoints::wifi_transfer_port, parse_port>},
    {"VEDIDED_WIFI_LIMITED_BROADCAST",
     set_field<&ServiceEndpoints::wifi_limited_broadcast, parse_host>},
    {"VEDIDED_WIFI_FIXED_BROADCASTS",
     set_field<&ServiceEndpoints::wifi_fixed_broadcasts, parse_host_list>},
    {"VEDIDED_WIFI_BIND_ADDRESS", set_field<&ServiceEndpoints::wifi_bind_address, parse_host>},
    {"VEDIDED_WIFI_PROBE_INTERFACES",
     set_field<&ServiceEndpoints::wifi_probe_interfaces, parse_switch>},
    {"VEDIDED_UPDATE_SERVER", set_field<&ServiceEndpoints::update_server, parse_base_url>},
    {"VEDIDED_ITUNES_URL", set_field<&ServiceEndpoints::itunes_url, parse_base_url>},
    {"VEDIDED_MUSICBRAINZ_URL", set_field<&ServiceEndpoints::musicbrainz_url, parse_base_url>},
    {"VEDIDED_NETEASE_URL", set_field<&ServiceEndpoints::netease_url, parse_base_url>},
    {"VEDIDED_LRCLIB_URL", set_field<&ServiceEndpoints::lrclib_url, parse_base_url>},
    {"VEDIDED_DISCOGS_URL", set_field<&ServiceEndpoints::discogs_url, parse_base_url>},
    {"VEDIDED_AI_SERVICE_URL", set_field<&ServiceEndpoints::ai_service_url, parse_base_url>},
};

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied because a later change to the environment may invalidate getenv's pointer. A variable
  // set to nothing still counts as set: it empties the broadcast list, while the other parsers
  // refuse it.
  return std::string(value);
}

ServiceEndpoints read_service_endpoints(const EnvLookup& env, std::vector<std::string>* rejected) {
  ServiceEndpoints endpoints;
  for (const Override& o : kOverrides) {
    std::optional<std::string> value = env(o.variable);
    if (!value) continue;
    Status applied = o.apply(endpoints, *value);
    if (applied) continue;
    // For example "VEDIDED_WIFI_TRANSFER_PORT=70000: expected a port number from 0 to 65535".
    std::string line = std::string(o.variable) + "=" + *value + ": " + applied.error();
    if (rejected != nullptr) {
      rejected->push_back(std::move(line));
    } else {
      log::error_line("[Vedided] ignoring " + line);
    }
  }
  return endpoints;
}

const ServiceEndpoints& service_endpoints() {
  // Initialisation of a local static runs once even when threads race to the first call; the
  // others wait for it.
  static const ServiceEndpoints endpoints = read_service_endpoints();
  return endpoints;
}

}  // namespace vedided::host
