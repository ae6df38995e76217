// find_all_duplicates_with_progress: the duplicate check that the page runs. It groups the library
// like find_all_duplicates while it sends `duplicate_check_progress` events, fingerprints the
// possible groups' files that still lack codes on a oneTBB pool, saves the new fingerprints to
// fingerprints.json and what the run gave the tracks (acoustic ids and durations, cached or new)
// into library.json (one cycle under the library's lock on a fresh read, so a scan or edit
// meanwhile is kept), and gives the possible groups their file relations from the refreshed
// copies. Blocks the calling thread (an async runtime task) for the whole run. Errors: "state
// poisoned", "library root not set", "parse cache failed: {}"; after the library cache was read
// every later failure is a diagnostic line and the result still comes.
#pragma once

#include "common/result.h"
#include "duplicates/duplicate_records.h"
#include "platform/host.h"
#include "scan/scan_env.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"

namespace vedided::duplicates {

struct DuplicateCheckEnv {
  unsigned threads = 0;             // worker pool size; 0: one per logical processor
  scan::FingerprintFn fingerprint;  // empty: acoustid::compute_acoust_id
};

Result<DuplicateCheckResult> find_all_duplicates_with_progress(shell::AppState& state,
                                                               host::EventSink& events,
                                                               const DuplicateCheckEnv& env = {});

// The command's reply: the same run, its result's JSON text written straight from the library's
// records into one buffer and handed on as it stands.
Result<shell::JsonText> find_all_duplicates_with_progress_reply(shell::AppState& state,
                                                                host::EventSink& events,
                                                                const DuplicateCheckEnv& env = {});

}  // namespace vedided::duplicates
