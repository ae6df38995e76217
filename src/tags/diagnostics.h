// Diagnostic lines of the tag readers and the CUE step: the quoted form of a text and whole-line
// writes to the standard error stream. Any thread; a line is written in one piece.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace vedided::tags {

using text::quoted_form;

// Writes `line` and a line feed to the standard error stream in one write.
void log_line(std::string_view line);

}  // namespace vedided::tags
