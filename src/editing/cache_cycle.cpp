/*
 * Looks up a cached record by a linear scan in track order and returns a pointer into the caller's
 * own vector, so growing that vector can invalidate it.
 */
#include "editing/cache_cycle.h"

#include <algorithm>

namespace vedided::editing {

library::TrackV2* find_record(std::vector<library::TrackV2>& tracks, const RecordPlace& before) {
  auto it = std::find_if(tracks.begin(), tracks.end(), [&](const library::TrackV2& t) {
    return t.rel_path == before.rel_path || t.abs_path == before.abs_path;
  });
  return it == tracks.end() ? nullptr : &*it;
}

}  // namespace vedided::editing
