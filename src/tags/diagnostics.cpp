/*
 * Joins text and line feed in one buffer so a single fwrite emits both.
 */
#include "tags/diagnostics.h"

#include <cstdio>

#include "common/text.h"

namespace vedided::tags {

void log_line(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace vedided::tags
