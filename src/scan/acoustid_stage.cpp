/*
 * Computes fingerprints for the queued jobs on a worker pool and puts them into the shared track
 * map. Each worker fingerprints its file, replaces the record, sends a progress event and may then
 * save a checkpoint; a failure is listed and reported, and leaves the map as it was. The map,
 * progress and clock locks are taken one after another, never nested here, and all are released
 * before the checkpoint is saved.
 */
#include "scan/acoustid_stage.h"

#include <optional>

#include "common/log.h"
#include "common/text.h"
#include "scan/checkpoint.h"
#include "scan/progress.h"
#include "scan/scan_paths.h"
#include "scan/scanned_record.h"

namespace vedided::scan {
namespace {

// The record rebuilt around a new acoustic fingerprint; what the scan does not know afresh is
// taken from the old record (its bitrate is not: the fingerprint does not measure one).
library::TrackV2 rebuilt_record(const library::TrackV2& old, const AcoustIdJob& job,
                                acoustid::AcoustIdResult&& result) {
  library::TrackRecordParts parts = parts_of(old);
  parts.place.rel_path = job.rel_path;
  parts.file_hash = job.file_hash;
  parts.acoustic = {std::move(result.id), std::move(result.codes), result.duration, std::nullopt};
  return library::build_track_record(std::move(parts));
}

// Call with progress_mutex held, so that counting and sending are one step and the numbers reach
// the sink in order. With done_before 40, i 3 and total 100 the message shows 43/100.
void send_step(AcoustIdStage& stage, const std::string& abs, std::uint64_t i, bool failed) {
  const std::uint64_t current = stage.done_before + i;
  std::string message = "计算声纹 " + std::to_string(current) + "/" + std::to_string(stage.total);
  if (failed) message += " (失败)";
  emit_scan_progress(stage.sink, {ScanPhase::kAcoustid, current, stage.total, abs, message},
                     stage.clock.wall_millis());
}

bool checkpoint_due(AcoustIdStage& stage) {
  std::lock_guard<std::mutex> lock(stage.clock_mutex);
  const auto now = stage.clock.monotonic_now();
  // The cast drops fractions, so 4.9 seconds count as 4 and no checkpoint is due.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - stage.last_checkpoint) <
      kCheckpointInterval) {
    return false;
  }
  // Moved on under the same lock as the test, so one worker claims each interval. This happens
  // before the save, so a failed save is not retried until another interval has passed.
  stage.last_checkpoint = now;
  return true;
}

}  // namespace

void scan_acoustid_worker(const AcoustIdJob& job, AcoustIdStage& stage) {
  const std::string abs = text::lossy_utf8(job.abs_path.string());
  Result<acoustid::AcoustIdResult> result = stage.fingerprint
                                                ? stage.fingerprint(job.abs_path)
                                                : acoustid::compute_acoust_id(job.abs_path);
  if (!result) {
    log::error_line("声纹计算失败 " + abs + ": " + result.error());
    std::lock_guard<std::mutex> lock(stage.progress_mutex);
    stage.failures.emplace_back(abs, "acoustid: " + result.error());
    send_step(stage, abs, ++stage.processed, true);
    return;
  }
  stage.fingerprinted.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(stage.map.mutex);
    auto it = stage.map.tracks.find(job.rel_path);
    // A record no longer in the map is not added back; its fingerprint is dropped, though the file
    // still counts as processed.
    if (it != stage.map.tracks.end()) {
      it->second = rebuilt_record(it->second, job, std::move(result).value());
    }
  }
  {
    std::lock_guard<std::mutex> lock(stage.progress_mutex);
    send_step(stage, abs, ++stage.processed, false);
  }
  if (checkpoint_due(stage)) {
    stage.checkpoints.fetch_add(1, std::memory_order_relaxed);
    Status saved = save_scan_checkpoint(stage.map, stage.folder, stage.clock.wall_millis());
    if (!saved) log::error_line("[WARN] 声纹阶段缓存保存失败: " + saved.error());
  }
}

void run_acoustid_stage(WorkerPool& pool, const std::vector<AcoustIdJob>& jobs,
                        AcoustIdStage& stage) {
  // The lambda refers to jobs and stage, so both must outlive every call the pool makes.
  pool.for_each(jobs.size(), [&](std::size_t i) { scan_acoustid_worker(jobs[i], stage); });
}

}  // namespace vedided::scan
