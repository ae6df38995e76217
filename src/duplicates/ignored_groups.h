// The user's ignored duplicate groups: list, add and remove items of the library's
// ignored_duplicates.json. Main thread; the library-root lock is held only to copy the root. An
// absent or damaged file is never an error: it reads as an empty list of version 1.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "library/duplicate_stores/ignored_duplicates.h"
#include "shell/app_state.h"

namespace vedided::duplicates {

// The stored items in file order; [] when the file cannot be read or parsed. Errors: "state
// poisoned", "library root not set".
Result<std::vector<library::IgnoredDuplicate>> get_ignored_duplicates(shell::AppState& state);

// Appends {group_id, reason, file_paths, now} unless an item with that exact id is listed (then
// nothing is written). Creates `_data` when missing. Errors: the root's, "create dir failed: {}",
// "write failed: {}".
Status ignore_duplicate_group(shell::AppState& state, std::string group_id,
                              library::DuplicateReason reason, std::vector<std::string> file_paths);

// Removes every item with that exact id and writes the rest back; writes nothing when the file
// cannot be read, a version-1 empty list when it does not parse. Errors: the root's,
// "write failed: {}".
Status unignore_duplicate_group(shell::AppState& state, const std::string& group_id);

}  // namespace vedided::duplicates
