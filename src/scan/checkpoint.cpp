/*
 * Serialises the working records and writes them as the library's cache file within one cache
 * cycle. Both overloads end in write_checkpoint and differ in when the cycle, which holds the
 * library's lock, begins: the driver's form serialises first and opens it just for the write,
 * while the worker's form opens it before copying the map.
 */
#include "scan/checkpoint.h"

#include <system_error>
#include <vector>

#include "common/log.h"
#include "library/cache_update.h"

namespace vedided::scan {
namespace {

// Writes the text as the cache file within the caller's cycle.
Status write_checkpoint(const CacheText& text, library::LibraryCacheCycle& cycle) {
  const std::filesystem::path& path = cycle.path();
  const std::filesystem::path folder = path.parent_path();
  if (Status made = cycle.make_data_folder(); !made) {
    return Error{"创建缓存目录失败 '" + folder.string() + "': " + made.error() +
                 " (请检查写入权限)"};
  }
  Status written = cycle.write_bytes(text.bytes());
  if (!written) {
    return Error{"写入缓存文件失败 '" + path.string() + "': " + written.error() +
                 " (请检查写入权限)"};
  }
  log::error_line("[DEBUG] checkpoint saved: " + std::to_string(text.track_count()) + " tracks");
  return ok_status();
}

}  // namespace

Status save_scan_checkpoint(const TrackMap& tracks, const library::LibraryFolder& folder,
                            std::uint64_t last_scan, WorkerPool* pool,
                            std::optional<CacheText>* written) {
  CacheText text = CacheText::of_tracks(tracks, last_scan, pool);
  Status status;
  {
    library::LibraryCacheCycle cycle(folder);
    status = write_checkpoint(text, cycle);
  }
  // On failure the caller's optional keeps its former value, so it does not receive text that
  // failed to reach the file.
  if (status.ok() && written != nullptr) *written = std::move(text);
  return status;
}

Status save_scan_checkpoint(SharedTrackMap& map, const library::LibraryFolder& folder,
                            std::uint64_t last_scan) {
  library::LibraryCacheCycle cycle(folder);
  std::vector<library::TrackV2> copy;
  {
    // The map's lock is taken inside the library's and covers just the copy, so workers can go on
    // inserting while the text is built and written.
    std::lock_guard<std::mutex> lock(map.mutex);
    copy.reserve(map.tracks.size());
    for (const auto& [key, t] : map.tracks) copy.push_back(t);
  }
  return write_checkpoint(CacheText::of_tracks(copy, last_scan), cycle);
}

}  // namespace vedided::scan
