// The scan's progress events `scan_detail_progress` (one per driver boundary and one per file
// handled by a parallel stage) and the end event `scan_complete`. Payloads are written compactly
// with their keys in the declared order, which for these events is the alphabetical one. Events
// go through a host EventSink, which keeps emit order; a failed emit is ignored. A null sink sends
// nothing. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace vedided::scan {

inline constexpr const char* kScanDetailProgressEvent = "scan_detail_progress";
inline constexpr const char* kScanCompleteEvent = "scan_complete";

enum class ScanPhase { kStart, kListing, kFingerprint, kAcoustid, kComplete };

// "start", "listing", "fingerprint", "acoustid", "complete".
std::string_view phase_name(ScanPhase phase);

struct ScanDetailProgress {
  ScanPhase phase = ScanPhase::kStart;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::optional<std::string> path;
  std::optional<std::string> message;
};

// {current, message, path, phase, [timestamp,] total}; path and message null when absent.
std::string progress_payload(const ScanDetailProgress& progress,
                             std::optional<std::uint64_t> timestamp);

// Sends the event with `timestamp` (milliseconds since the epoch at building time).
void emit_scan_progress(host::EventSink* sink, const ScanDetailProgress& progress,
                        std::uint64_t timestamp);

// Sends the event without a timestamp key (the per-file events of the hashing stage).
void emit_untimed_progress(host::EventSink* sink, const ScanDetailProgress& progress);

}  // namespace vedided::scan
