// find_all_duplicates, the plain duplicate check over a library's cache, and the input that both
// duplicate checks start from: the library folder opened once, the tracks of library.json with the
// cached fingerprints attached, and the ignored group ids, all read beneath that folder. Any
// thread; the AppState lock is held only to copy the root, no file is written (loading the
// fingerprint cache may migrate a legacy one).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "common/result.h"
#include "duplicates/duplicate_records.h"
#include "duplicates/grouping.h"
#include "library/library_folder.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"

namespace vedided::duplicates {

struct CheckInput {
  library::LibraryFolder folder;  // opened once for the whole check
  std::vector<TrackV2> tracks;    // library order, cached codes attached
  IgnoredGroupIds ignored;
  std::size_t cached_prints = 0;  // entries of the fingerprint cache
};

// Nothing when library.json is missing or unreadable. Errors: "state poisoned", "library root not
// set", "parse cache failed: {}".
Result<std::optional<CheckInput>> read_check_input(shell::AppState& state);

// The certain and possible groups of the state's library, every group with its file relations;
// both lists empty without a library cache. Errors: those of read_check_input.
Result<DuplicateCheckResult> find_all_duplicates(shell::AppState& state);

// The command's reply: the JSON text of find_all_duplicates' result, written straight from the
// library's records into one buffer and handed on as it stands. Errors: those of
// read_check_input.
Result<shell::JsonText> find_all_duplicates_reply(shell::AppState& state);

}  // namespace vedided::duplicates
