/*
 * Runs the locked read, change and write of a library's cache file. A LibraryCacheCycle takes the
 * library's lock and then reaches the file through its DataFile; update_library_cache keeps one
 * cycle alive across the whole of run_cycle, so no other holder of that lock can write between the
 * read and the write.
 */
#include "library/cache_update.h"

#include <utility>

#include "common/json/json.h"
#include "library/data_paths.h"
#include "library/library_lock.h"

namespace vedided::library {

// `lock_` is declared before `file_`, so the lock is taken first and released last.
LibraryCacheCycle::LibraryCacheCycle(const LibraryFolder& folder)
    : lock_(library_lock(folder.root())), file_(folder, kLibraryCacheFileName) {}

Result<std::optional<LibraryCacheV2>> LibraryCacheCycle::read(CacheReadFault* fault) const {
  Result<std::optional<fs::FileBuffer>> bytes = file_.read();
  if (!bytes) {
    if (fault != nullptr) *fault = CacheReadFault::kUnreadable;
    return std::move(bytes).take_error();
  }
  if (!bytes->has_value()) return std::optional<LibraryCacheV2>();
  // The parser sets `fault` itself, so only the failed read above has to set it here.
  Result<LibraryCacheV2> cache = parse_library_cache_bytes(**bytes, fault);
  if (!cache) return std::move(cache).take_error();
  return std::optional<LibraryCacheV2>(std::move(*cache));
}

Status LibraryCacheCycle::write(const LibraryCacheV2& cache) {
  Status written = file_.replace_with_json(cache, json::Layout::kCompact);
  if (!written) return Error{"write failed: " + written.error()};
  return ok_status();
}

Status LibraryCacheCycle::write_bytes(std::string_view bytes) {
  // The result of write can be dropped because DataFile::replace checks the temporary's status
  // after the callback and does not commit a failed one.
  return file_.replace([&](fs::TempFile& file) { (void)file.write(bytes); });
}

Result<std::optional<std::filesystem::path>> LibraryCacheCycle::set_aside() {
  Result<std::optional<std::string>> moved = file_.set_aside();
  if (!moved) return std::move(moved).take_error();
  if (!moved->has_value()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(path().parent_path() / **moved);
}

namespace {

// One cycle's read, change, index and write.
Result<bool> run_cycle(LibraryCacheCycle& cycle, const CacheChange& change, IndexUpdate index) {
  Result<std::optional<LibraryCacheV2>> current = cycle.read();
  // Stopping here leaves a file that does not parse untouched, where going on would overwrite it
  // with an empty cache.
  if (!current) return Error{"parse cache failed: " + current.error()};
  const bool existed = current->has_value();
  LibraryCacheV2 cache = existed ? std::move(**current) : LibraryCacheV2{};
  Result<bool> wanted = change(cache, existed);
  if (!wanted) return wanted;
  if (!*wanted) return false;
  // The rebuild follows the change, so the index written matches the changed tracks.
  if (index == IndexUpdate::kRebuild) rebuild_acoust_index(cache);
  VEDIDED_RETURN_IF_ERROR(cycle.write(cache));
  return true;
}

}  // namespace

Result<bool> update_library_cache(const LibraryFolder& folder, const CacheChange& change,
                                  IndexUpdate index) {
  LibraryCacheCycle cycle(folder);
  return run_cycle(cycle, change, index);
}

}  // namespace vedided::library
