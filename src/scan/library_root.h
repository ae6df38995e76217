// Storing the library root in AppState: the one operation that sets it (used by the scan command
// and, once they land, by the settings commands). Any thread; takes only the root's own lock.
#pragma once

#include <string>

#include "common/result.h"
#include "shell/app_state.h"

namespace vedided::scan {

// Checks that `path` names an existing folder (links followed), makes it canonical and stores it.
// Errors: "library root is not a directory", "canonicalize failed: {}", "state poisoned" (the
// stored root is then left as it was).
Status set_library_root(shell::AppState& state, const std::string& path);

}  // namespace vedided::scan
