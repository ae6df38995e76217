// Checks on a request's address made before the HTTP library sees it: only absolute http and
// https addresses are sent, and under the loopback guard only literal loopback hosts, so that no
// name is ever handed to the resolver. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::http {

// True when `url` starts with "http://" or "https://" (the scheme in any case) followed by a
// host that is not empty (after any user part, before any port).
bool is_absolute_http_address(std::string_view url);

// True for a host written as an IPv4 address in 127.0.0.0/8, or as "[::1]" or an IPv4-mapped
// loopback in brackets. Names, "localhost" included, are false: telling them needs a lookup.
bool is_literal_loopback_host(std::string_view host);

// The host part of `url` as the HTTP library reads it (IPv6 in brackets); fails when the address
// has none or cannot be read.
Result<std::string> address_host(const std::string& url);

// Succeeds when `url` is absolute http or https and, while the loopback guard is installed, its
// host is a literal loopback address; else fails with the reason, the address quoted.
Status check_request_address(const std::string& url);

}  // namespace vedided::http
