/*
 * Parses and orders semantic versions, and uses that order to decide whether a JSON manifest holds
 * something worth offering. check_for_update makes one blocking GET and hands the body of a 200
 * answer to offer_from_manifest, which parses both versions, compares them and builds the offer;
 * update_offer_json then turns the outcome into reply text. Failures travel as Error values whose
 * text names the trouble, while an empty optional means there is nothing newer. Nothing is
 * remembered between calls.
 */
#include "shell/update_check.h"

#include <charconv>
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/http/client.h"
#include "common/http/status_text.h"

namespace vedided::shell {
namespace {

constexpr size_t kMaxManifestBytes = 1024 * 1024;
constexpr std::chrono::seconds kTimeout{30};
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr long kMaxRedirects = 5;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A number too large for unsigned long long is refused, not wrapped: from_chars reports it through
// ec. So "0" and "10" pass, while "", "01" and a thirty-digit run give nothing.
std::optional<unsigned long long> numeric_part(std::string_view s) {
  // No leading zeros, as semantic versions require.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty pieces are kept, so "1..2" gives "1", "", "2" and an empty text gives one empty piece; the
// callers' checks then reject them. The pieces are views into `s` and must not outlive its
// characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  for (;;) {
    size_t at = s.find(sep, begin);
    parts.push_back(s.substr(begin, at == std::string_view::npos ? at : at - begin));
    if (at == std::string_view::npos) return parts;
    begin = at + 1;
  }
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Digit runs may exceed every integer type, so they are compared as text. parse_version has
    // refused leading zeros, hence the longer run is the larger number: "9" precedes "10" by
    // length, and "12" precedes "15" by characters.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build metadata is cut off before the hyphen search because it may hold hyphens itself:
  // "1.0.0+a-b" would otherwise be split at the "-" and rejected.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer v;
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.2.3-rc-1.4"
  // yields "rc-1" and "4".
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
      if (all_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = numeric_part(core[0]), minor = numeric_part(core[1]), patch = numeric_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release precedes the release itself.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // The first differing identifier decides. When all shared ones tie, the shorter list comes
  // first: 1.0.0-rc.1 precedes 1.0.0-rc.1.2.
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    int c = compare_identifiers(a.pre[i], b.pre[i]);
    if (c != 0) return c;
  }
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

Result<std::optional<UpdateOffer>> offer_from_manifest(std::string_view manifest,
                                                       std::string_view current) {
  // With exceptions off, malformed text comes back as a discarded value, which keeps the failure
  // inside Result.
  nlohmann::json doc = nlohmann::json::parse(manifest, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"update manifest is not valid JSON"};
  if (!doc.is_object()) return Error{"update manifest is not a JSON object"};
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) {
    return Error{"update manifest has no version text"};
  }
  std::string offered = version->get<std::string>();
  auto offered_version = parse_version(offered);
  if (!offered_version) return Error{"update manifest has an invalid version: " + offered};
  auto current_version = parse_version(current);
  if (!current_version) return Error{"invalid running version: " + std::string(current)};
  // Equal versions give no offer either, and since metadata is not compared, "1.2.0+5" is not
  // offered to a running 1.2.0.
  if (compare_versions(*offered_version, *current_version) <= 0) {
    return std::optional<UpdateOffer>();
  }
  UpdateOffer offer;
  // parse_version tolerated one leading "v", so it is dropped here too: "v1.4.0-rc.1" is offered
  // as "1.4.0-rc.1". Any pre-release and metadata text stays.
  if (!offered.empty() && (offered.front() == 'v' || offered.front() == 'V')) offered.erase(0, 1);
  offer.version = std::move(offered);
  auto notes = doc.find("notes");
  // Notes that are absent, null or not text leave the field empty; they do not fail the check.
  if (notes != doc.end() && notes->is_string()) offer.notes = notes->get<std::string>();
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::optional<UpdateOffer>> check_for_update(const std::string& server,
                                                    std::string_view current,
                                                    const std::atomic<bool>* cancelled) {
  http::ClientOptions options;
  options.request_timeout = kTimeout;
  options.connect_timeout = kConnectTimeout;
  options.user_agent = "Vedided/" + std::string(current);
  options.max_redirects = kMaxRedirects;
  // The flag is passed by pointer, so it has to stay alive until this call returns.
  options.cancelled = cancelled;
  Result<http::Client> client = http::Client::create(options);
  if (!client)
    return Error{"update check failed: cannot create an HTTP request: " + client.error()};
  http::Request request;
  request.url = server + kUpdateManifestPath;
  request.headers.push_back({"Accept", "application/json"});
  request.max_body_bytes = kMaxManifestBytes;
  Result<http::Response> response = client->send(request);
  if (!response) return Error{"update check failed: " + response.error()};
  long status = response->status;
  if (status == 204) return std::optional<UpdateOffer>();
  if (status != 200) {
    return Error{"update check failed: the server answered HTTP " + http::status_text(status)};
  }
  // Looked at only after the status, so an error answer is reported by its HTTP code even if its
  // body also failed. The size cap is told apart first to give it a message of its own.
  if (response->body_error) {
    if (response->body_over_cap) {
      return Error{"update check failed: the manifest is too large"};
    }
    return Error{"update check failed: " + *response->body_error};
  }
  return offer_from_manifest(response->body, current);
}

std::string update_offer_json(const std::optional<UpdateOffer>& offer) {
  if (!offer) return "null";
  // "notes" starts as null so that the key is present even without notes.
  nlohmann::json o = {{"version", offer->version}, {"notes", nullptr}};
  if (offer->notes) o["notes"] = *offer->notes;
  // The default handler throws on invalid UTF-8; this one writes U+FFFD in its place. An indent of
  // -1 keeps the text on one line.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vedided::shell
