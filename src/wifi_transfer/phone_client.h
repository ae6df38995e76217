// What every call towards a peer's transfer server shares: the check of the address the page
// gives, the request address with the transfer-relative path encoded as one segment, the time
// limits (injectable for tests) and the call's own HTTP client. Pure apart from the client;
// any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/client.h"
#include "common/result.h"

namespace vedided::wifi {

struct PhoneClientLimits {
  std::chrono::milliseconds manifest{5000};      // GET /manifest, whole exchange
  std::chrono::milliseconds batch_hash{120000};  // GET /batch-hash, whole exchange
  std::chrono::milliseconds download{60000};     // GET /download/..., whole exchange
  std::size_t max_record_body = 64u << 20;       // manifest and batch-hash bodies
};

// Ok for an IPv4 literal (four dotted decimals) or a host name (letters, digits and '-' in
// labels of 1 to 63 bytes, no label beginning or ending with '-', 253 bytes at most, one final
// '.' allowed, not all-numeric). Otherwise "invalid device address \"{ip}\"".
Status check_device_host(std::string_view ip);

// '\' made '/', then every byte but A-Z a-z 0-9 "-._~" percent-encoded, '/' included.
std::string encode_transfer_path(std::string_view rel_path);

// "http://{ip}:{port}{path}".
std::string device_url(std::string_view ip, std::uint16_t port, std::string_view path);

// A client for one call: no redirects followed, no time limit of its own (each request sets
// its own). Fails with the cause.
Result<http::Client> make_phone_client();

// Whether a record fetch refuses a reply whose status lies outside 2xx.
enum class ReplyStatus { kMustSucceed, kIgnored };

// GET `path` for a record body (manifest, batch-hash): the address check, the call's client,
// `timeout` and the body cap. Errors: `fetch_failed` + cause (bad address, no answer in time, and
// with kMustSucceed a status outside 2xx as "404 Not Found"), `parse_failed` + cause (body broken
// off or too large).
Result<std::string> fetch_record_body(std::string_view device_ip, std::uint16_t device_port,
                                      std::string_view path, std::chrono::milliseconds timeout,
                                      const PhoneClientLimits& limits,
                                      std::string_view fetch_failed, std::string_view parse_failed,
                                      ReplyStatus status = ReplyStatus::kMustSucceed);

// The headers that take the client's own ones out of a request: nothing beyond what HTTP needs.
std::vector<http::Header> no_extra_headers();

}  // namespace vedided::wifi
