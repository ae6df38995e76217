#include "library/tag_state/diagnostics.h"

#include <cstdio>

#include "common/text.h"

namespace vedided::library::tag_state_detail {

void debug_backend(std::string_view message) {
  std::string line = "[DEBUG BACKEND] ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vedided::library::tag_state_detail
