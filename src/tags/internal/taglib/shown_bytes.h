// Internal to the tags module: bytes the tag library is shown in place of a file's own, so that it
// reads the file as other readers do (the file itself is not changed by showing them).
#pragma once

#include <cstdint>
#include <string>

namespace vedided::tags::internal {

struct ShownBytes {
  uint64_t offset = 0;
  std::string bytes;
};

}  // namespace vedided::tags::internal
