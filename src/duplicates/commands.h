// The duplicate commands of the page: find_all_duplicates (the whole grouping over library.json
// with the cached fingerprints, ignored groups dropped) and find_all_duplicates_with_progress (the
// same with progress events and the possible groups' missing fingerprints computed and saved;
// async, blocking one runtime thread), find_duplicate_tracks and get_track_versions (answered from
// the stored acoustic-id index), the ignored-group list (get_ignored_duplicates,
// ignore_duplicate_group, unignore_duplicate_group), calculate_duplicate_group_similarity and
// test_duplicate_detection. All but the check with progress are synchronous (main thread).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::duplicates {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::duplicates
