#include "scan/scan_command.h"

#include <filesystem>
#include <utility>

#include "common/json/write.h"
#include "library/cache_update.h"
#include "library/settings.h"
#include "scan/progress.h"
#include "scan/scan_paths.h"

namespace vedided::scan {

namespace {

// The reply's members before the track list, up to its key: {"added":..,...,"tracks":
std::string reply_head(const ScanOutcome& outcome, std::string_view root_name) {
  std::string out;
  out.reserve(256);
  json::TextWriter w(out, json::Layout::kCompact);
  w.begin_object();
  w.key("added");
  w.u64(outcome.added);
  w.key("failed");
  w.begin_array();
  for (const auto& [path, message] : outcome.failed) {
    w.begin_array();
    w.string(path);
    w.string(message);
    w.end_array();
  }
  w.end_array();
  w.key("modified");
  w.u64(outcome.modified);
  w.key("removed");
  w.u64(outcome.removed);
  w.key("rootName");
  w.string(root_name);
  w.key("totalFound");
  w.u64(outcome.total_found);
  w.key("tracks");
  return out;
}

}  // namespace

std::string scan_result_json(const ScanOutcome& outcome, std::string_view root_name,
                             WorkerPool* pool) {
  std::string out = reply_head(outcome, root_name);
  append_value_form_array(out, outcome.tracks, pool);
  out += '}';
  return out;
}

std::string scan_complete_payload(const ScanOutcome& outcome) {
  std::string out;
  json::TextWriter w(out, json::Layout::kCompact);
  w.begin_object();
  w.key("added");
  w.u64(outcome.added);
  w.key("failed");
  w.u64(outcome.failed.size());
  w.key("modified");
  w.u64(outcome.modified);
  w.key("removed");
  w.u64(outcome.removed);
  w.key("totalFound");
  w.u64(outcome.total_found);
  w.end_object();
  return out;
}

Result<shell::JsonText> scan_library_v2_command(shell::AppState& state, host::EventSink& events,
                                                const std::string& library_root,
                                                const ScanEnv& env) {
  VEDIDED_RETURN_IF_ERROR(library::set_library_root(state, library_root));
  const std::string root_name = library_root_name(library_root);

  Result<ScanOutcome> scanned = scan_library_v2(library_root, &events, &events, env);
  if (!scanned) return std::move(scanned).take_error();
  ScanOutcome& outcome = *scanned;

  {
    // The sorted list once more, with its own time; a failure here leaves the driver's save. The
    // driver's text holds the same records in the same order, so only its lastScan changes.
    const std::uint64_t last_scan = (env.clock ? *env.clock : system_scan_clock()).wall_millis();
    if (outcome.saved) {
      outcome.saved->set_last_scan(last_scan);
    } else {
      outcome.saved = CacheText::of_tracks(outcome.tracks, last_scan);
    }
    // Beneath the folder the scan opened at its start, never found by its path again.
    if (outcome.folder) {
      library::LibraryCacheCycle cycle(*outcome.folder);
      (void)cycle.write_bytes(outcome.saved->bytes());
    }
    outcome.saved.reset();
  }

  (void)events.emit(kScanCompleteEvent, scan_complete_payload(outcome));
  WorkerPool pool(env.threads);
  return shell::JsonText{scan_result_json(outcome, root_name, &pool)};
}

}  // namespace vedided::scan
