#include "scan/checkpoint.h"

#include <system_error>

#include "common/fs.h"
#include "library/cache_store.h"
#include "library/library_cache.h"
#include "library/library_lock.h"
#include "tags/diagnostics.h"

namespace vedided::scan {
namespace {

// Writes the cache; the caller holds the library's lock.
Status write_checkpoint(const library::LibraryCacheV2& cache, const std::filesystem::path& root) {
  const std::filesystem::path path = library::library_cache_path(root);
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return Error{"创建缓存目录失败 '" + folder.string() + "': " + ec.message() +
                 " (请检查写入权限)"};
  }
  std::string text;
  text.reserve(128 + cache.tracks.size() * 512);
  cache.serialize(text);
  Status written = fs::atomic_write_file(path, text);
  if (!written) {
    return Error{"写入缓存文件失败 '" + path.string() + "': " + written.error() +
                 " (请检查写入权限)"};
  }
  tags::log_line("[DEBUG] checkpoint saved: " + std::to_string(cache.tracks.size()) + " tracks");
  return ok_status();
}

}  // namespace

Status save_scan_checkpoint(TrackMap& tracks, const std::filesystem::path& root,
                            std::uint64_t last_scan) {
  library::LibraryCacheV2 cache;
  cache.last_scan = last_scan;
  cache.tracks.reserve(tracks.size());
  for (auto& [key, t] : tracks) cache.tracks.push_back(std::move(t));
  Status status;
  {
    auto guard = library::library_lock(root);
    status = write_checkpoint(cache, root);
  }
  std::size_t i = 0;
  for (auto& [key, t] : tracks) t = std::move(cache.tracks[i++]);
  return status;
}

Status save_scan_checkpoint(SharedTrackMap& map, const std::filesystem::path& root,
                            std::uint64_t last_scan) {
  auto guard = library::library_lock(root);
  library::LibraryCacheV2 cache;
  cache.last_scan = last_scan;
  {
    std::lock_guard<std::mutex> lock(map.mutex);
    cache.tracks.reserve(map.tracks.size());
    for (const auto& [key, t] : map.tracks) cache.tracks.push_back(t);
  }
  return write_checkpoint(cache, root);
}

}  // namespace vedided::scan
