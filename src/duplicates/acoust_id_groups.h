// The acoustic-id questions answered from the index stored in library.json, without a duplicate
// check: the ids that several tracks share, and the tracks of one id. Pure; any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "duplicates/duplicate_records.h"
#include "library/library_cache.h"

namespace vedided::duplicates {

// The last position with the highest audio_quality_score (a score equal to the best so far takes
// over); the size and tag tie-breaks of best_quality_index play no part. 0 for an empty list.
std::size_t best_score_index(std::span<const TrackV2> tracks);

// One group per index entry that resolves to two or more tracks, in the index's own order.
std::vector<AcoustIdGroup> acoust_id_duplicate_groups(const library::LibraryCacheV2& cache);

// Copies of the tracks listed under exactly `acoust_id`.
std::vector<TrackV2> track_versions(const library::LibraryCacheV2& cache,
                                    std::string_view acoust_id);

}  // namespace vedided::duplicates
