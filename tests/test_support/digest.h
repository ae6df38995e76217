// The SHA-256 of a whole text as lowercase hex, through the core's incremental digest: the expected
// value of tests that check a hash the core computes.
#pragma once

#include <string>
#include <string_view>

#include "common/digest.h"

namespace vedided::test_support {

inline std::string sha256_hex(std::string_view bytes) {
  Digest d(Digest::Kind::kSha256);
  d.update(bytes);
  return d.hex_digest();
}

}  // namespace vedided::test_support
