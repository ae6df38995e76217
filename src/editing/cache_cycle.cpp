#include "editing/cache_cycle.h"

#include <algorithm>

#include "library/cache_update.h"

namespace vedided::editing {

library::TrackV2* find_record(std::vector<library::TrackV2>& tracks, const RecordPlace& before) {
  auto it = std::find_if(tracks.begin(), tracks.end(), [&](const library::TrackV2& t) {
    return t.rel_path == before.rel_path || t.abs_path == before.abs_path;
  });
  return it == tracks.end() ? nullptr : &*it;
}

Status store_edited_record(const std::filesystem::path& library_root, const RecordPlace& before,
                           const library::TrackV2& record) {
  auto stored = library::update_library_cache(
      library_root,
      [&](library::LibraryCacheV2& cache, bool) -> Result<bool> {
        if (library::TrackV2* found = find_record(cache.tracks, before)) {
          *found = record;
        } else {
          cache.tracks.push_back(record);
        }
        return true;
      },
      library::IndexUpdate::kRebuild);
  if (!stored.ok()) return std::move(stored).take_error();
  return ok_status();
}

}  // namespace vedided::editing
