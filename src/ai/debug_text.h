// Texts in the debug rendering of the AI request log lines: "a\"b" with \t \r \n \0, the quotation
// mark and the backslash escaped, and non-printable characters and combining marks as \u{hex}.
// Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vedided::ai {

std::string debug_quoted(std::string_view text);

// ["a", "b"]: each text debug-quoted, separated by a comma and a blank.
std::string debug_list(const std::vector<std::string>& texts);

}  // namespace vedided::ai
