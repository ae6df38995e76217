// Internal to the tags module: reading parts of a file's bytes (a ByteImage) and the numbers
// stored in them, for the readers that look at a file's structure as stored. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal::image_bytes {

// Up to `length` bytes of `image` from `offset` (fewer where it ends; none past it).
inline Result<std::string> read_part(const ByteImage& image, uint64_t offset, uint64_t length) {
  if (offset >= image.size) return std::string();
  std::string out(static_cast<size_t>(std::min(length, image.size - offset)), '\0');
  if (const int err = image.read(out.data(), out.size(), offset)) return errno_error(err);
  return out;
}

inline uint64_t byte_at(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

// Big-endian numbers of `bytes` bytes (at most 8) from `at`.
inline uint64_t be(std::string_view b, size_t at, size_t bytes) {
  uint64_t out = 0;
  for (size_t i = 0; i < bytes; ++i) out = out << 8 | byte_at(b, at + i);
  return out;
}
inline uint32_t be32(std::string_view b, size_t at) { return static_cast<uint32_t>(be(b, at, 4)); }
inline uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(byte_at(b, at) | byte_at(b, at + 1) << 8 | byte_at(b, at + 2) << 16 |
                               byte_at(b, at + 3) << 24);
}
// Seven bits a byte, as ID3v2 stores its sizes; nothing when a top bit is set.
inline std::optional<uint32_t> synchsafe32(std::string_view b, size_t at) {
  uint32_t out = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t v = byte_at(b, at + i);
    if ((v & 0x80) != 0) return std::nullopt;
    out = out << 7 | static_cast<uint32_t>(v);
  }
  return out;
}

}  // namespace vedided::tags::internal::image_bytes
