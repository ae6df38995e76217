/*
 * Turns the index's pointers into a loaded cache into owned copies of the tracks, so the answers
 * can outlive that cache. Each group is copied first and its best index is then worked out on the
 * copy.
 */
#include "duplicates/acoust_id_groups.h"

#include <utility>

#include "duplicates/match_rules.h"

namespace vedided::duplicates {
namespace {

std::vector<TrackV2> copies(const std::vector<const TrackV2*>& tracks) {
  std::vector<TrackV2> out;
  out.reserve(tracks.size());
  for (const TrackV2* t : tracks) out.push_back(*t);
  return out;
}

}  // namespace

std::size_t best_score_index(std::span<const TrackV2> tracks) {
  std::size_t best = 0;
  std::uint32_t best_score = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::uint32_t score = audio_quality_score(tracks[i]);
    // On a tie the later position wins: scores 5, 9, 9 give index 2.
    if (i == 0 || score >= best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

std::vector<AcoustIdGroup> acoust_id_duplicate_groups(const library::LibraryCacheV2& cache) {
  std::vector<AcoustIdGroup> out;
  for (const std::vector<const TrackV2*>& group : library::acoust_id_groups(cache)) {
    AcoustIdGroup g;
    // front() needs a non-empty group; the index lookup gives only groups of two or more tracks.
    g.acoust_id = group.front()->acoust_id;
    g.tracks = copies(group);
    g.best_quality_index = best_score_index(g.tracks);
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<TrackV2> track_versions(const library::LibraryCacheV2& cache,
                                    std::string_view acoust_id) {
  return copies(library::tracks_for_acoust_id(cache, acoust_id));
}

}  // namespace vedided::duplicates
