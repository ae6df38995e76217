// The grouping's result as records for the tests and benchmarks that compare whole groups: the
// groups of a copy of `tracks`, their members taken out of it.
#pragma once

#include <vector>

#include "duplicates/grouping.h"

namespace vedided::duplicates::testing {

inline DuplicateCheckResult grouped_records(const std::vector<TrackV2>& tracks,
                                            const IgnoredGroupIds& ignored,
                                            const GroupingOptions& options = {},
                                            const GroupingHooks& hooks = {}) {
  std::vector<TrackV2> copy = tracks;
  PlacedGroups groups = group_duplicate_tracks(copy, ignored, options, hooks);
  return take_group_records(std::move(copy), std::move(groups));
}

}  // namespace vedided::duplicates::testing
