// The library cache on disk: `_data/library.json` under a library folder, written compactly and
// always replaced atomically (a temporary file in `_data`, flushed, renamed over the old one), so
// no reader ever meets a half-written file. Callers that read, change and write the cache back do
// it in one cycle of cache_update.h, under the library's lock. Any thread; failures are one
// error text as listed per function.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/fs.h"
#include "common/result.h"
#include "library/data_paths.h"
#include "library/legacy_cache.h"
#include "library/library_cache.h"
#include "library/library_folder.h"

namespace vedided::library {

inline constexpr const char* kCacheUnparsable = "无法解析缓存文件格式";

// The cache of `library_root`: nothing when no file stands there; the current form as read; else
// the legacy form migrated (version 2, no index; the file is left as it is). The root is resolved
// once and the file read beneath it (cache_file_beneath.h): a `_data` or library.json that is a
// link out of the library is refused, one inside it is followed. Errors:
// "read library cache failed: {}" (unreadable, not UTF-8, a link out of the library),
// kCacheUnparsable.
Result<std::optional<LibraryCacheV2>> load_library_cache(const std::filesystem::path& library_root);
// The same beneath the library folder that the command opened at its start.
Result<std::optional<LibraryCacheV2>> load_library_cache(const LibraryFolder& folder);

// Why a stored cache did not read: the bytes could not be had as UTF-8 text, or the text does not
// parse as the current form.
enum class CacheReadFault { kUnreadable, kUnparsable };

// The current form alone, for every reader but load_library_cache: nothing when the file's
// metadata cannot be read; otherwise the file's cache, or the bare cause (read or parse error),
// with its kind in `fault` when given.
Result<std::optional<LibraryCacheV2>> read_library_cache_file(const std::filesystem::path& path,
                                                              CacheReadFault* fault = nullptr);

// The current form from a file's bytes: the cache, or the bare cause with its kind in `fault`.
Result<LibraryCacheV2> parse_library_cache_bytes(const fs::FileBuffer& bytes,
                                                 CacheReadFault* fault = nullptr);

// Creates `_data` (with every missing folder above it) and writes `cache` in the legacy shape
// (ten keys per track, `title`/`artist`/`album` null when absent), under the library's lock.
// Errors: "create cache dir failed: {}", "write library cache failed: {}".
Status save_library_cache(const std::filesystem::path& library_root, const LibraryCache& cache);

}  // namespace vedided::library
