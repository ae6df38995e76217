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

// Why a stored cache did not read: the bytes could not be had as UTF-8 text, or the text does not
// parse as the current form.
enum class CacheReadFault { kUnreadable, kUnparsable };

// The cache of the library folder that the command opened: nothing when no file stands there; the
// current form as read; else the legacy form migrated (version 2, no index; the file is left as it
// is). The file is read beneath the folder (data_file.h): a `_data` or library.json that is a link
// out of the library is refused, one inside it is followed. Errors:
// "read library cache failed: {}" (unreadable, not UTF-8, kDataOutsideLibrary),
// kCacheUnparsable.
Result<std::optional<LibraryCacheV2>> load_library_cache(const LibraryFolder& folder);

// The current form from a file's bytes: the cache, or the bare cause with its kind in `fault`.
Result<LibraryCacheV2> parse_library_cache_bytes(const fs::FileBuffer& bytes,
                                                 CacheReadFault* fault = nullptr);

// Creates the library folder that the page's text `library_root` names and its `_data` (with every
// missing folder above them), then writes `cache` in the legacy shape (ten keys per track,
// `title`/`artist`/`album` null when absent) beneath that folder, opened once, under the library's
// lock. Errors: "create cache dir failed: {}", "write library cache failed: {}".
Status save_library_cache(const std::filesystem::path& library_root, const LibraryCache& cache,
                          fs::FsEnv& env);

}  // namespace vedided::library
