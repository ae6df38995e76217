// Carrying the tag assignments of a deleted copy of a track over to the copy that is kept.
// Pure; any thread.
#pragma once

#include <string>

#include "library/tag_state/library_state.h"

namespace vedided::editing {

// The kept key's list becomes its own ids followed by each id of the deleted key's list that it
// lacks (compared exactly, repeats dropped), when that is not empty; then the deleted key's entry
// is removed unless the two keys are the same. Only `audio_assignments` changes.
void merge_tag_assignments(library::LibraryStateV2& state, const std::string& deleted_key,
                           const std::string& kept_key);

}  // namespace vedided::editing
