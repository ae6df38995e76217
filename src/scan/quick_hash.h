// The quick file hash: SHA-256 over the file length as an unsigned 64-bit little-endian number,
// the first 256 KiB (or the whole of a smaller file) and, only for a file larger than 256 KiB,
// its last 256 KiB; lowercase hex. It identifies a track's content for the scan, the edits and
// the Wi-Fi transfer. Reads at most 512 KiB, at the two places. Any thread, many at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "common/result.h"

namespace vedided::scan {

inline constexpr std::uint64_t kQuickHashWindow = 256 * 1024;

// The file at `path`, read on the system's file system (the scan's). Errors: "open failed: {}",
// "metadata failed: {}", "read head failed: {}" (a file that ends early gives "failed to fill
// whole buffer"), "read tail failed: {}".
Result<std::string> quick_file_hash(const std::filesystem::path& path);

// The same of the regular file open as `fd` (which stays the caller's; its offset does not move),
// read through that descriptor alone, every look and read through `env`. Errors: "metadata failed:
// {}", then the reads' as above.
Result<std::string> quick_file_hash_at(int fd, fs::FsEnv& env);

// The same hash of content held in memory (a whole file's bytes). Never fails.
std::string quick_hash_bytes(std::string_view bytes);

}  // namespace vedided::scan
