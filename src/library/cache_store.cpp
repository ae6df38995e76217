#include "library/cache_store.h"

#include <system_error>
#include <utility>

#include "common/fs.h"
#include "common/json/json.h"
#include "common/text.h"
#include "library/library_lock.h"

namespace vedided::library {
namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !ec;
}

// The whole file as UTF-8 text, or the cause.
Result<std::string> read_utf8(const std::filesystem::path& path) {
  Result<std::string> text = fs::read_file(path);
  if (!text) return text;
  if (!text::is_valid_utf8(*text)) return Error{kNotUtf8};
  return text;
}

}  // namespace

std::filesystem::path library_cache_path(const std::filesystem::path& library_root) {
  return library_root / "_data" / "library.json";
}

Result<std::optional<LibraryCacheV2>> load_library_cache(
    const std::filesystem::path& library_root) {
  const std::filesystem::path path = library_cache_path(library_root);
  if (!metadata_readable(path)) return std::optional<LibraryCacheV2>();
  Result<std::string> text = read_utf8(path);
  if (!text) return Error{"read library cache failed: " + text.error()};

  Result<LibraryCacheV2> current = LibraryCacheV2::deserialize(*text);
  if (current) return std::optional<LibraryCacheV2>(std::move(*current));

  Result<LibraryCacheV1> legacy = json::read_text<LibraryCacheV1>(*text);
  if (!legacy) return Error{kCacheUnparsable};
  std::optional<LibraryCacheV2> migrated(std::in_place);
  migrated->version = kLibraryCacheVersion;
  migrated->last_scan = legacy->last_scan;
  migrated->tracks = migrate_tracks_v1(std::move(legacy->tracks));
  return migrated;
}

Result<std::optional<LibraryCacheV2>> read_library_cache_file(const std::filesystem::path& path) {
  if (!metadata_readable(path)) return std::optional<LibraryCacheV2>();
  Result<std::string> text = read_utf8(path);
  if (!text) return std::move(text).take_error();
  Result<LibraryCacheV2> cache = LibraryCacheV2::deserialize(*text);
  if (!cache) return std::move(cache).take_error();
  return std::optional<LibraryCacheV2>(std::move(*cache));
}

Status write_library_cache(const std::filesystem::path& path, const LibraryCacheV2& cache) {
  std::string bytes;
  bytes.reserve(128);
  cache.serialize(bytes);
  Status written = fs::atomic_write_file(path, bytes);
  if (!written) return Error{"write failed: " + written.error()};
  return ok_status();
}

Status save_library_cache(const std::filesystem::path& library_root, const LibraryCache& cache) {
  const std::filesystem::path path = library_cache_path(library_root);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{"create cache dir failed: " + ec.message()};
  const std::string bytes = json::write_text(cache);
  auto guard = library_lock(library_root);
  Status written = fs::atomic_write_file(path, bytes);
  if (!written) return Error{"write library cache failed: " + written.error()};
  return ok_status();
}

}  // namespace vedided::library
