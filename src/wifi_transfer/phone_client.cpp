/*
 * Checks a peer's address, builds request URLs and fetches record bodies over an HTTP client made
 * for the single call. fetch_record_body ties the pieces together: the host check comes before any
 * client exists, then the request is built and sent, then status and body are judged in that
 * order. No state is kept between calls.
 */
#include "wifi_transfer/phone_client.h"

#include <arpa/inet.h>

#include "common/http/status_text.h"
#include "common/http/url_encoding.h"

namespace vedided::wifi {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_label_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_ipv4_literal(std::string_view ip) {
  // inet_pton takes exactly four dotted decimals, none above 255, no octal or hex forms.
  const std::string text(ip);
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool is_host_name(std::string_view name) {
  // One final dot is dropped before the length check: "host." is judged as "host", "." becomes
  // empty and is refused, and "host.." fails below on its empty last label.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  // Stays true across labels until a letter or '-' turns up, so "127.1" is refused at the end
  // while "1.a" passes.
  bool all_numeric = true;
  while (true) {
    const std::size_t dot = name.find('.');
    // Without a further dot, `dot` is npos and substr takes the whole rest, so the last label gets
    // the same checks before the loop ends.
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      if (!is_label_char(c)) return false;
      if (!is_digit(c)) all_numeric = false;
    }
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  // Numbers only would be read as some shortened address form: only the dotted quad is taken.
  return !all_numeric;
}

}  // namespace

Status check_device_host(std::string_view ip) {
  if (is_ipv4_literal(ip) || is_host_name(ip)) return ok_status();
  return Error{"invalid device address \"" + std::string(ip) + "\""};
}

// "a\b c" first becomes "a/b c" and then "a%2Fb%20c": since the slash is encoded too, the result
// stays one segment of the URL path.
std::string encode_transfer_path(std::string_view rel_path) {
  std::string slashed(rel_path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return http::percent_encode(slashed);
}

// Pure concatenation: `path` must bring its leading '/' and its own encoding, and `ip` goes in as
// given, so check_device_host has to run first.
std::string device_url(std::string_view ip, std::uint16_t port, std::string_view path) {
  std::string url = "http://";
  url.append(ip);
  url += ':';
  url += std::to_string(port);
  url.append(path);
  return url;
}

Result<http::Client> make_phone_client() {
  http::ClientOptions options;
  // A followed redirect could lead to a host that check_device_host has not seen.
  options.max_redirects = 0;
  return http::Client::create(options);
}

std::vector<http::Header> no_extra_headers() { return {{"Accept", ""}}; }

Result<std::string> fetch_record_body(std::string_view device_ip, std::uint16_t device_port,
                                      std::string_view path, std::chrono::milliseconds timeout,
                                      const PhoneClientLimits& limits,
                                      std::string_view fetch_failed, std::string_view parse_failed,
                                      ReplyStatus status) {
  // The prefix and cause are joined with nothing between them, so callers pass prefixes that
  // already end in ": ".
  auto failed = [](std::string_view prefix, const std::string& cause) {
    return Error{std::string(prefix) + cause};
  };
  if (Status host = check_device_host(device_ip); !host) return failed(fetch_failed, host.error());
  Result<http::Client> client = make_phone_client();
  if (!client) return failed(fetch_failed, client.error());
  http::Request request;
  request.url = device_url(device_ip, device_port, path);
  request.headers = no_extra_headers();
  request.timeout = timeout;
  request.max_body_bytes = limits.max_record_body;
  // Set together with the skipped status test below: under kIgnored, a 500 reply that carries a
  // list still hands its body to the caller.
  request.body_for_any_status = status == ReplyStatus::kIgnored;
  Result<http::Response> response = client->send(request);
  if (!response) return failed(fetch_failed, response.error());
  // Where the status counts, an error page is no record, whatever its body looks like.
  if (status == ReplyStatus::kMustSucceed && !response->success())
    return failed(fetch_failed, http::status_text(response->status));
  // Tested after the status, so under kMustSucceed a 404 whose body also broke off is reported as
  // the 404 with `fetch_failed`, not as a parse failure.
  if (response->body_error) return failed(parse_failed, *response->body_error);
  return std::move(response->body);
}

}  // namespace vedided::wifi
