#include "library/cache_update.h"

#include <utility>

#include "common/clock.h"
#include "common/fs.h"
#include "common/json/json.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_lock.h"

namespace vedided::library {
namespace {

// Hands a JSON writer's pieces to a temporary file; its first failure sticks in the file.
class TempFileSink final : public json::TextSink {
 public:
  explicit TempFileSink(fs::TempFile& file) : file_(file) {}
  void write(std::string_view bytes) override { (void)file_.write(bytes); }

 private:
  fs::TempFile& file_;
};

}  // namespace

LibraryCacheCycle::LibraryCacheCycle(std::filesystem::path library_root, fs::FsEnv& env)
    : env_(env),
      root_(std::move(library_root)),
      path_(library_cache_path(root_)),
      lock_(library_lock(root_)),
      file_(root_, env_) {}

LibraryCacheCycle::LibraryCacheCycle(std::filesystem::path library_root, int root_fd,
                                     fs::FsEnv& env)
    : env_(env),
      root_(std::move(library_root)),
      path_(library_cache_path(root_)),
      lock_(library_lock(root_)),
      file_(root_, root_fd, env_) {}

LibraryCacheCycle::LibraryCacheCycle(const LibraryFolder& folder, fs::FsEnv& env)
    : env_(env),
      root_(folder.root()),
      path_(library_cache_path(root_)),
      lock_(library_lock(root_)),
      file_(folder, env_) {}

Result<std::optional<LibraryCacheV2>> LibraryCacheCycle::read(CacheReadFault* fault) const {
  Result<std::optional<fs::FileBuffer>> bytes = file_.read();
  if (!bytes) {
    if (fault != nullptr) *fault = CacheReadFault::kUnreadable;
    return std::move(bytes).take_error();
  }
  if (!bytes->has_value()) return std::optional<LibraryCacheV2>();
  Result<LibraryCacheV2> cache = parse_library_cache_bytes(**bytes, fault);
  if (!cache) return std::move(cache).take_error();
  return std::optional<LibraryCacheV2>(std::move(*cache));
}

Status LibraryCacheCycle::write(const LibraryCacheV2& cache) {
  // Streamed to the file as it is made: a large library is never held in memory as text too.
  Status written = file_.replace([&](fs::TempFile& file) {
    TempFileSink sink(file);
    json::write_to(sink, cache, json::Layout::kCompact);
  });
  if (!written) return Error{"write failed: " + written.error()};
  return ok_status();
}

Status LibraryCacheCycle::write_bytes(std::string_view bytes) {
  return file_.replace([&](fs::TempFile& file) { (void)file.write(bytes); });
}

Result<std::optional<std::filesystem::path>> LibraryCacheCycle::set_aside() {
  const std::string base =
      std::string(kLibraryCacheFileName) + ".unreadable-" + std::to_string(now_millis());
  std::string name = base;
  Result<bool> moved = file_.rename_aside(name);
  for (int n = 1; !moved && n < 10; ++n) {
    name = base + "-" + std::to_string(n);
    moved = file_.rename_aside(name);
  }
  if (!moved) return std::move(moved).take_error();
  if (!*moved) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(path_.parent_path() / name);
}

std::filesystem::path resolve_cycle_root(const std::filesystem::path& library_root) {
  Result<fs::Path> canonical = fs::canonical_path(library_root);
  return canonical ? std::move(*canonical) : library_root;
}

namespace {

// One cycle's read, change, index and write.
Result<bool> run_cycle(LibraryCacheCycle& cycle, const CacheChange& change, IndexUpdate index) {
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

}  // namespace

Result<bool> update_library_cache(const std::filesystem::path& library_root,
                                  const CacheChange& change, IndexUpdate index, fs::FsEnv& env) {
  LibraryCacheCycle cycle(library_root, env);
  return run_cycle(cycle, change, index);
}

Result<bool> update_library_cache(const std::filesystem::path& library_root, int root_fd,
                                  const CacheChange& change, IndexUpdate index, fs::FsEnv& env) {
  LibraryCacheCycle cycle(library_root, root_fd, env);
  return run_cycle(cycle, change, index);
}

Result<bool> update_library_cache(const LibraryFolder& folder, const CacheChange& change,
                                  IndexUpdate index, fs::FsEnv& env) {
  LibraryCacheCycle cycle(folder, env);
  return run_cycle(cycle, change, index);
}

}  // namespace vedided::library
