#include "library/cache_update.h"

#include <sys/stat.h>

#include <utility>

#include "common/fs.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_lock.h"

namespace vedided::library {

LibraryCacheCycle::LibraryCacheCycle(std::filesystem::path library_root, fs::FsEnv& env)
    : env_(env),
      root_(std::move(library_root)),
      path_(library_cache_path(root_)),
      lock_(library_lock(root_)) {}

Result<std::optional<LibraryCacheV2>> LibraryCacheCycle::read(CacheReadFault* fault) const {
  return read_library_cache_file(path_, fault);
}

Status LibraryCacheCycle::write(const LibraryCacheV2& cache) {
  return write_library_cache(path_, cache, env_);
}

Status LibraryCacheCycle::write_bytes(std::string_view bytes) {
  return fs::atomic_write_file(path_, bytes, env_);
}

Result<std::optional<std::filesystem::path>> LibraryCacheCycle::set_aside() {
  struct stat st {};
  // A folder in the file's place holds nothing of the cache; a write fails on it as before.
  if (::lstat(path_.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return std::optional<std::filesystem::path>();
  }
  Result<fs::Path> moved = fs::set_aside_unreadable(path_);
  if (!moved) return std::move(moved).take_error();
  return std::optional<std::filesystem::path>(std::move(*moved));
}

Result<bool> update_library_cache(const std::filesystem::path& library_root,
                                  const CacheChange& change, IndexUpdate index, fs::FsEnv& env) {
  LibraryCacheCycle cycle(library_root, env);
  Result<std::optional<LibraryCacheV2>> current = cycle.read();
  if (!current) return Error{"parse cache failed: " + current.error()};
  const bool existed = current->has_value();
  LibraryCacheV2 cache = existed ? std::move(**current) : LibraryCacheV2{};
  Result<bool> wanted = change(cache, existed);
  if (!wanted) return wanted;
  if (!*wanted) return false;
  if (index == IndexUpdate::kRebuild) rebuild_acoust_index(cache);
  VEDIDED_RETURN_IF_ERROR(cycle.write(cache));
  return true;
}

}  // namespace vedided::library
