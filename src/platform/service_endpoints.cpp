#include "platform/service_endpoints.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vedided::host {
namespace {

Result<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return Error{"expected a port number from 0 to 65535"};
  }
  return static_cast<uint16_t>(value);
}

Result<std::string> parse_host(std::string_view text) {
  if (text.empty()) return Error{"expected an address"};
  return std::string(text);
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

template <class T, class Parse>
Status assign(T& field, std::string_view text, Parse parse) {
  auto parsed = parse(text);
  if (!parsed) return Error{parsed.error()};
  field = std::move(*parsed);
  return ok_status();
}

struct Override {
  const char* variable;
  Status (*apply)(ServiceEndpoints&, std::string_view);
};

const Override kOverrides[] = {
    {"VEDIDED_WIFI_DISCOVERY_PORT",
     [](ServiceEndpoints& e, std::string_view v) {
       return assign(e.wifi_discovery_port, v, parse_port);
     }},
    {"VEDIDED_WIFI_TRANSFER_PORT",
     [](ServiceEndpoints& e, std::string_view v) {
       return assign(e.wifi_transfer_port, v, parse_port);
     }},
    {"VEDIDED_WIFI_LIMITED_BROADCAST",
     [](ServiceEndpoints& e, std::string_view v) {
       return assign(e.wifi_limited_broadcast, v, parse_host);
     }},
    {"VEDIDED_WIFI_FIXED_BROADCASTS",
     [](ServiceEndpoints& e, std::string_view v) {
       return assign(e.wifi_fixed_broadcasts, v, parse_host_list);
     }},
};

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ServiceEndpoints read_service_endpoints(const EnvLookup& env, std::vector<std::string>* rejected) {
  ServiceEndpoints endpoints;
  for (const Override& o : kOverrides) {
    std::optional<std::string> value = env(o.variable);
    if (!value) continue;
    Status applied = o.apply(endpoints, *value);
    if (applied) continue;
    std::string line = std::string(o.variable) + "=" + *value + ": " + applied.error();
    if (rejected != nullptr) {
      rejected->push_back(std::move(line));
    } else {
      std::fprintf(stderr, "[Vedided] ignoring %s\n", line.c_str());
    }
  }
  return endpoints;
}

}  // namespace vedided::host
