// What the duplicate commands read: the library root from AppState, opened once per command as the
// library folder (library_folder.h) that every store of `_data` is then reached beneath, and the
// library's `_data/library.json` in its current form only. Main thread or any; no lock but
// AppState's, held for the copy alone.
#pragma once

#include <optional>

#include "common/result.h"
#include "library/library_cache.h"
#include "library/library_folder.h"
#include "shell/app_state.h"

namespace vedided::duplicates {

// The library folder of the root set in `state`, opened on the system's file system. Errors:
// "state poisoned", "library root not set".
Result<library::LibraryFolder> library_folder_of(shell::AppState& state);

// The library cache beneath `folder`: nothing when library.json is missing, unreadable, not UTF-8
// or refused; "parse cache failed: {}" (the reader's message) when it does not read as the current
// form.
Result<std::optional<library::LibraryCacheV2>> read_duplicate_input(
    const library::LibraryFolder& folder);

}  // namespace vedided::duplicates
