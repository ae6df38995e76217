// Query text of a media request: percent-decoding and the key/value map. Pure functions:
// thread-safe, no failure values.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vedided::media {

// Every '%' with two hex digits becomes that byte; any other '%' stays as written and '+' stays
// '+'. When the decoded bytes are not valid UTF-8 the text comes back undecoded.
std::string percent_decode(std::string_view text);

// The query of `target` (everything after its first '?') as a map. Pairs without '=' are
// skipped; key and value are decoded separately; a later pair with the same key wins.
std::map<std::string, std::string> parse_query_params(std::string_view target);

}  // namespace vedided::media
