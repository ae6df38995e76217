/*
 * Decides from an address's text alone whether a request may be sent, without any name lookup.
 * check_request_address joins the other checks: it tests the scheme and host first and then, only
 * under the loopback guard, lets libcurl split out the host and tests whether that is a literal.
 * Nothing is kept between calls; the guard flag is read afresh each time.
 */
#include "common/http/request_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <memory>

#include "common/http/socket_filter.h"
#include "common/text.h"

namespace vedided::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

bool is_absolute_http_address(std::string_view url) {
  std::string_view rest;
  if (text::ascii_istarts_with(url, "http://")) {
    rest = url.substr(7);
  } else if (text::ascii_istarts_with(url, "https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  // The authority runs to the path, query or fragment; past its user part (up to the last '@')
  // comes the host, which must not be empty: the HTTP library would otherwise take the first
  // part of the path ("http:///covers/a.jpg") for it.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' counts: "u@x@host" leaves "host", while "user@" leaves nothing and is refused
  // below.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // A bracketed host is judged by its ']', so that the colons of an IPv6 address are not taken for
  // a port; "[]" has it at index 1 and counts as empty.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close != std::string_view::npos && close > 1;
  }
  return !authority.empty() && authority.front() != ':';
}

bool is_literal_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // inet_pton wants a NUL-terminated string without the brackets.
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr a6{};
    if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&a6) || (IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127);
  }
  const std::string text(host);
  in_addr a4{};
  // Only the full dotted form parses: "127.1" is false.
  if (inet_pton(AF_INET, text.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

Result<std::string> address_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return Error{"cannot read the address"};
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Error{curl_url_strerror(rc)};
  char* host = nullptr;
  rc = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  if (rc != CURLUE_OK) return Error{curl_url_strerror(rc)};
  // libcurl allocated the host string, so it is copied and then released with curl_free.
  std::string out(host);
  curl_free(host);
  return out;
}

Status check_request_address(const std::string& url) {
  const std::string quoted = "\"" + url + "\"";
  if (!is_absolute_http_address(url)) {
    return Error{"not an absolute http or https address: " + quoted};
  }
  if (!loopback_guard_installed()) return ok_status();
  // The host comes from libcurl's own parser, so the one judged is the one the library reads.
  Result<std::string> host = address_host(url);
  if (!host) return Error{"cannot read the host of " + quoted + ": " + host.error()};
  if (!is_literal_loopback_host(*host)) {
    return Error{"host " + *host +
                 " refused by the loopback guard: not a literal loopback address"};
  }
  return ok_status();
}

}  // namespace vedided::http
