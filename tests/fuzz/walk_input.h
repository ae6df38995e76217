// What the fuzz targets of the container walks share: the input as the image the walks read,
// whose reads past its end abort (a walk must never ask for bytes the file does not have), and
// the abort of a broken rule with what broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal::fuzz {

[[noreturn]] inline void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// The fuzzer's own buffer (so that a read past its end is caught), read as a file.
inline ByteImage image_of(const std::uint8_t* data, std::size_t size) {
  return ByteImage{size, [data, size](char* out, std::size_t length, std::uint64_t offset) {
                     if (offset > size || length > size - offset) {
                       fail("read past the end of the file",
                            std::to_string(offset) + " + " + std::to_string(length));
                     }
                     if (length != 0) std::memcpy(out, data + offset, length);
                     return 0;
                   }};
}

}  // namespace vedided::tags::internal::fuzz
