/*
 * Turns a progress record into compact JSON and hands it to the host's event sink. Both emit
 * functions share one payload builder and differ only in whether a timestamp is passed.
 */
#include "scan/progress.h"

#include "common/json/json.h"

namespace vedided::scan {

// A value outside the enumerators passes the switch and reads as "start".
std::string_view phase_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::kStart:
      return "start";
    case ScanPhase::kListing:
      return "listing";
    case ScanPhase::kFingerprint:
      return "fingerprint";
    case ScanPhase::kAcoustid:
      return "acoustid";
    case ScanPhase::kComplete:
      return "complete";
  }
  return "start";
}

std::string progress_payload(const ScanDetailProgress& progress,
                             std::optional<std::uint64_t> timestamp) {
  using OptionalText = json::Codec<std::optional<std::string>>;  // null when absent
  std::string out;
  json::TextWriter w(out, json::Layout::kCompact);
  w.begin_object();
  w.key("current");
  w.u64(progress.current);
  w.key("message");
  OptionalText::write(w, progress.message);
  w.key("path");
  OptionalText::write(w, progress.path);
  w.key("phase");
  w.string(phase_name(progress.phase));
  // Without a timestamp the key is left out altogether, whereas an absent path or message still
  // appears as null.
  if (timestamp) {
    w.key("timestamp");
    w.u64(*timestamp);
  }
  w.key("total");
  w.u64(progress.total);
  w.end_object();
  return out;
}

void emit_scan_progress(host::EventSink* sink, const ScanDetailProgress& progress,
                        std::uint64_t timestamp) {
  // Returning here also skips building the payload, so a scan without a sink pays nothing for its
  // JSON.
  if (sink == nullptr) return;
  (void)sink->emit(kScanDetailProgressEvent, progress_payload(progress, timestamp));
}

void emit_untimed_progress(host::EventSink* sink, const ScanDetailProgress& progress) {
  if (sink == nullptr) return;
  (void)sink->emit(kScanDetailProgressEvent, progress_payload(progress, std::nullopt));
}

}  // namespace vedided::scan
