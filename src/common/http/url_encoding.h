// Encodings of text placed into request addresses and form bodies, and their decoding. Pure.
#pragma once

#include <string>
#include <string_view>

namespace vedided::http {

// Every byte except ASCII letters, digits and "-._~" becomes %XX (upper-case hex): a blank is
// %20, a double quote %22.
std::string percent_encode(std::string_view text);

// Every '%' followed by two hex digits becomes that byte; any other '%' and '+' stay as written.
// The result may be any bytes.
std::string percent_decode_bytes(std::string_view text);

// HTML form encoding: ASCII letters, digits and "*-._" stay, a blank becomes '+', every other
// byte %XX ('~' is %7E).
std::string form_encode(std::string_view text);

}  // namespace vedided::http
