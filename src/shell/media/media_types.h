// Media types of library files and the single byte span of a Range header, shared by the media
// server and the music scheme. Pure functions: thread-safe, no failure values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vedided::media {

// An inclusive byte span of a file: start <= end < size.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The Content-Type of a file from its extension (ASCII case-insensitive);
// "application/octet-stream" for any other or no extension.
std::string_view mime_for_path(const std::filesystem::path& path);

// One span "bytes=START-END" of a file of `size` bytes. An empty start means 0 and an empty end
// the last byte (so "bytes=-499" is 0..499); an end past the file is lowered to its last byte.
// Nothing for any other form (lists, other units, start beyond the end, numbers over 64 bits);
// the caller then sends the whole file.
std::optional<ByteRange> parse_range_header(std::string_view value, uint64_t size);

}  // namespace vedided::media
