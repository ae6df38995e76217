// The quick file hash: SHA-256 over the file length as an unsigned 64-bit little-endian number,
// the first 256 KiB (or the whole of a smaller file) and, only for a file larger than 256 KiB,
// its last 256 KiB; lowercase hex. It identifies a track's content for the scan, the edits and
// the Wi-Fi transfer. Reads at most 512 KiB with one seek. Any thread, many at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::scan {

inline constexpr std::uint64_t kQuickHashWindow = 256 * 1024;

// Errors: "open failed: {}", "metadata failed: {}", "read head failed: {}" (a file that ends
// early gives "failed to fill whole buffer"), "seek tail failed: {}", "read tail failed: {}".
Result<std::string> quick_file_hash(const std::filesystem::path& path);

// The same of the regular file open as `fd` (which stays the caller's; its offset moves), read
// through that descriptor alone. Errors: "metadata failed: {}", "seek head failed: {}", then the
// reads' and the tail seek's as above.
Result<std::string> quick_file_hash_at(int fd);

// The same hash of content held in memory (a whole file's bytes). Never fails.
std::string quick_hash_bytes(std::string_view bytes);

}  // namespace vedided::scan
