// The acoustic-id stage of the scan: one worker call per record still without an acoustic id.
// The fingerprint runs outside every lock; the map's lock is held only to rebuild the record.
// Each record gives one `scan_detail_progress` event, sent in the order of the processed counter;
// after a success the worker writes a checkpoint when 5 whole seconds have passed since the last.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "library/library_folder.h"
#include "platform/host.h"
#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

inline constexpr std::chrono::seconds kCheckpointInterval{5};

struct AcoustIdJob {
  std::filesystem::path abs_path;
  std::string rel_path;
  std::string file_hash;
};

// Shared by the workers of one acoustic-id stage.
struct AcoustIdStage {
  AcoustIdStage(SharedTrackMap& map, std::uint64_t done_before, std::uint64_t total,
                host::EventSink* sink, library::LibraryFolder folder, ScanClock& clock,
                FingerprintFn fingerprint)
      : map(map),
        done_before(done_before),
        total(total),
        sink(sink),
        folder(std::move(folder)),
        clock(clock),
        fingerprint(std::move(fingerprint)),
        last_checkpoint(clock.monotonic_now()) {}

  SharedTrackMap& map;
  const std::uint64_t done_before;      // d: files that needed no acoustic id
  const std::uint64_t total;            // n: files found by the walk
  host::EventSink* const sink;          // per-file events; null sends none
  const library::LibraryFolder folder;  // where the checkpoints go
  ScanClock& clock;
  const FingerprintFn fingerprint;

  // Guards the failure list and the processed counter, and orders the per-file events.
  std::mutex progress_mutex;
  FailureList failures;
  std::uint64_t processed = 0;

  // The checkpoint clock: the instant of the stage's start or of the last checkpoint.
  std::mutex clock_mutex;
  std::chrono::steady_clock::time_point last_checkpoint;

  std::atomic<std::uint64_t> fingerprinted{0};  // successful fingerprints
  std::atomic<std::uint64_t> checkpoints{0};    // checkpoints written (or tried) by the stage
};

void scan_acoustid_worker(const AcoustIdJob& job, AcoustIdStage& stage);

void run_acoustid_stage(WorkerPool& pool, const std::vector<AcoustIdJob>& jobs,
                        AcoustIdStage& stage);

}  // namespace vedided::scan
