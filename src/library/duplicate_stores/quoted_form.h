// The quoted form of a path in the stores' diagnostic lines. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vedided::library::duplicate_stores_detail {

// `text` in double quotes with '"', '\' and control characters escaped by a backslash
// (\n, \r, \t, \0, otherwise \u{XX}).
std::string quoted_form(std::string_view text);

}  // namespace vedided::library::duplicate_stores_detail
