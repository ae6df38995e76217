// What the duplicate commands read: the library root from AppState and the library's
// `_data/library.json` in its current form only. Main thread or any; no lock but AppState's, held
// for the copy alone.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "library/library_cache.h"
#include "shell/app_state.h"

namespace vedided::duplicates {

// The root set in `state`. Errors: "state poisoned", "library root not set".
Result<std::filesystem::path> library_root_of(shell::AppState& state);

// The library cache of `root`: nothing when library.json is missing, unreadable or not UTF-8;
// "parse cache failed: {}" (the reader's message) when it does not read as the current form.
Result<std::optional<library::LibraryCacheV2>> read_duplicate_input(
    const std::filesystem::path& root);

}  // namespace vedided::duplicates
