// An answer body as text: decoded from the charset its Content-Type declares (UTF-8 when none is
// declared or the charset is unknown), ill-formed input replaced by U+FFFD, so the result is
// always valid UTF-8. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vedided::ai {

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when absent.
std::string declared_charset(std::string_view content_type);

std::string body_text(std::string_view bytes, std::string_view content_type);

}  // namespace vedided::ai
