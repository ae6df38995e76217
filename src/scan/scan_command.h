// The command scan_library_v2_command: stores the library root, runs the scan driver, writes
// `_data/library.json` once more with the sorted list (beneath the folder the driver opened), sends
// `scan_complete` and replies the ScanResult {added, failed, modified, removed, rootName,
// totalFound, tracks}, built as a JSON value would be: keys in byte order, each track in its value
// form (its keys in byte order too). Runs on an async task of the runtime, blocking it for the
// whole scan.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/host.h"
#include "scan/scan_driver.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"

namespace vedided::scan {

// The ScanResult reply text; with a pool, the tracks are serialised on its workers.
std::string scan_result_json(const ScanOutcome& outcome, std::string_view root_name,
                             WorkerPool* pool = nullptr);

// {added, failed (the number of failure pairs), modified, removed, totalFound}.
std::string scan_complete_payload(const ScanOutcome& outcome);

// Events go to `events` (both the boundary and the per-file ones). Errors: those of
// set_library_root, then those of scan_library_v2.
Result<shell::JsonText> scan_library_v2_command(shell::AppState& state, host::EventSink& events,
                                                const std::string& library_root,
                                                const ScanEnv& env = {});

}  // namespace vedided::scan
