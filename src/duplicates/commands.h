// The duplicate commands of the page: find_all_duplicates (the whole grouping over library.json
// with the cached fingerprints, ignored groups dropped), find_duplicate_tracks and
// get_track_versions (answered from the stored acoustic-id index), and the ignored-group list
// (get_ignored_duplicates, ignore_duplicate_group, unignore_duplicate_group: the only ones that
// write a file). All synchronous (main thread).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::duplicates {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::duplicates
