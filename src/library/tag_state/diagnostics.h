// The "[DEBUG BACKEND]" lines of the tag-state store.
// Any thread; each line goes to the log sink's error stream.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace vedided::library::tag_state_detail {

using text::quoted_form;

// Writes "[DEBUG BACKEND] " + message and a line feed.
void debug_backend(std::string_view message);

}  // namespace vedided::library::tag_state_detail
