// Numbers as the bytes files store them, for tests and benchmarks that build files by hand.
#pragma once

#include <cstdint>
#include <string>

namespace vedided::test_support {

inline std::string be32_bytes(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string le32_bytes(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
// Seven bits a byte, as ID3v2 states its sizes.
inline std::string synchsafe_bytes(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
          static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}

}  // namespace vedided::test_support
