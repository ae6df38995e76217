#include "scan/progress.h"

namespace vedided::scan {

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

nlohmann::json progress_payload(const ScanDetailProgress& progress,
                                std::optional<std::uint64_t> timestamp) {
  nlohmann::json payload = nlohmann::json::object();
  payload["current"] = progress.current;
  payload["message"] = progress.message ? nlohmann::json(*progress.message) : nullptr;
  payload["path"] = progress.path ? nlohmann::json(*progress.path) : nullptr;
  payload["phase"] = std::string(phase_name(progress.phase));
  if (timestamp) payload["timestamp"] = *timestamp;
  payload["total"] = progress.total;
  return payload;
}

void emit_scan_progress(host::EventSink* sink, const ScanDetailProgress& progress,
                        std::uint64_t timestamp) {
  if (sink == nullptr) return;
  (void)sink->emit(kScanDetailProgressEvent, progress_payload(progress, timestamp));
}

void emit_untimed_progress(host::EventSink* sink, const ScanDetailProgress& progress) {
  if (sink == nullptr) return;
  (void)sink->emit(kScanDetailProgressEvent, progress_payload(progress, std::nullopt));
}

}  // namespace vedided::scan
