// The "[DEBUG BACKEND]" lines of the tag-state store and the quoted form of texts in them.
// Any thread; each line goes to the standard error stream in one write.
#pragma once

#include <string>
#include <string_view>

namespace vedided::library::tag_state_detail {

// `text` in double quotes with '"', '\' and control characters escaped by a backslash
// (\n, \r, \t, \0, otherwise \u{XX}).
std::string quoted_form(std::string_view text);

// Writes "[DEBUG BACKEND] " + message and a line feed.
void debug_backend(std::string_view message);

}  // namespace vedided::library::tag_state_detail
