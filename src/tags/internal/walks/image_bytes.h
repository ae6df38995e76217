// Internal to the tags module: a file's bytes read on demand (a ByteImage), parts of them, the
// numbers stored in them and offsets added without wrapping, for every walk of a container's
// structure as stored and every check that reads a file. The one set of byte readers. Any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::tags::internal {

// The bytes of one file, read on demand.
struct ByteImage {
  uint64_t size = 0;
  // Exactly `length` bytes from `offset` (never past `size`): 0, or errno.
  std::function<int(char* out, size_t length, uint64_t offset)> read;
};

namespace image_bytes {

// Up to `length` bytes of `image` from `offset` (fewer where it ends; none past it).
inline Result<std::string> read_part(const ByteImage& image, uint64_t offset, uint64_t length) {
  if (offset >= image.size) return std::string();
  std::string out(static_cast<size_t>(std::min(length, image.size - offset)), '\0');
  if (const int err = image.read(out.data(), out.size(), offset)) return errno_error(err);
  return out;
}

// The first place at or after `from` where `pattern` (not empty) starts, read a window at a time;
// nothing when it does not occur.
Result<std::optional<uint64_t>> find(const ByteImage& image, std::string_view pattern,
                                     uint64_t from);

// `a + b`, or UINT64_MAX where the sum would wrap: an offset past every file.
inline uint64_t add_offsets(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

inline uint64_t byte_at(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

// Big-endian and little-endian numbers of `bytes` bytes (at most 8) from `at`.
inline uint64_t be(std::string_view b, size_t at, size_t bytes) {
  uint64_t out = 0;
  for (size_t i = 0; i < bytes; ++i) out = out << 8 | byte_at(b, at + i);
  return out;
}
inline uint64_t le(std::string_view b, size_t at, size_t bytes) {
  uint64_t out = 0;
  for (size_t i = bytes; i > 0; --i) out = out << 8 | byte_at(b, at + i - 1);
  return out;
}
inline uint32_t be32(std::string_view b, size_t at) { return static_cast<uint32_t>(be(b, at, 4)); }
inline uint32_t le32(std::string_view b, size_t at) { return static_cast<uint32_t>(le(b, at, 4)); }
inline uint64_t le64(std::string_view b, size_t at) { return le(b, at, 8); }
// `value` as the `bytes` bytes (at most 8) that store it little-endian.
inline std::string le_bytes(uint64_t value, size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}
// `value` as the `bytes` bytes (at most 8) that store it big-endian.
inline std::string be_bytes(uint64_t value, size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) {
    out[bytes - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return out;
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
// An ID3v2 size as the tag library reads it: synchsafe, or the plain number where a top bit is
// set (some writers store plain sizes).
inline uint32_t synchsafe_or_plain32(std::string_view b, size_t at) {
  return synchsafe32(b, at).value_or(be32(b, at));
}

}  // namespace image_bytes
}  // namespace vedided::tags::internal
