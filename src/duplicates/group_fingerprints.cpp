/*
 * Gives the listed files their codes and acoustic ids on a worker pool, reporting progress after
 * each one. Workers find a file's track through a path index, work on a copy and store the outcome
 * in a shared map, so the input tracks are never changed. The index holds positions, so it must
 * have been built from the same track list that is passed with it.
 */
#include "duplicates/group_fingerprints.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "acoustid/acoust_id.h"
#include "common/log.h"
#include "duplicates/check_progress.h"

namespace vedided::duplicates {
namespace {

using library::TrackV2;

// What the workers of one step share.
struct StepState {
  // The references are borrowed from complete_group_fingerprints' arguments. Workers may touch
  // `outcomes` only under the mutex; `done` is atomic and needs none.
  const PathIndex& index;
  const std::vector<const TrackV2*>& tracks;
  host::EventSink& events;
  const scan::FingerprintFn& fingerprint;
  const std::uint64_t total;

  std::mutex outcomes_mutex;
  FingerprintOutcomes outcomes;
  std::atomic<std::uint64_t> done{0};
};

// The outcome of one indexed file: the track as it is when it already has codes (an empty list
// counts) or its decoding fails, else a copy completed from the new fingerprint.
FingerprintOutcome fingerprint_outcome(const TrackV2& track,
                                       const scan::FingerprintFn& fingerprint) {
  if (track.fingerprint) {
    log::output_line("已有声纹，跳过计算: " + track.abs_path);
    return {&track, std::nullopt};
  }
  log::output_line("正在计算声纹: " + track.abs_path);
  const std::filesystem::path path(track.abs_path);
  // A supplied function replaces the built-in computation; an empty one selects compute_acoust_id.
  Result<acoustid::AcoustIdResult> result =
      fingerprint ? fingerprint(path) : acoustid::compute_acoust_id(path);
  if (!result) {
    log::output_line("声纹计算失败: " + track.abs_path);
    return {&track, std::nullopt};
  }
  TrackV2 copy = track;
  copy.fingerprint = std::move(result->codes);
  // Values the track already has take precedence: the new id and duration only fill gaps.
  if (copy.acoust_id.empty()) copy.acoust_id = std::move(result->id);
  if (!copy.duration) copy.duration = result->duration;
  log::output_line("声纹计算完成: " + copy.abs_path + " -> acoust_id=" + copy.acoust_id);
  return {&track, std::move(copy)};
}

// A path missing from the index yields no outcome but still counts as done, so the count can reach
// the total. The slow computation runs before the lock is taken; only the insertion is serialised.
void compute_duplicate_fingerprint(const std::string& path, StepState& step) {
  auto it = step.index.find(path);
  if (it != step.index.end()) {
    FingerprintOutcome outcome = fingerprint_outcome(*step.tracks[it->second], step.fingerprint);
    std::lock_guard<std::mutex> lock(step.outcomes_mutex);
    step.outcomes.insert_or_assign(path, std::move(outcome));
  }
  // fetch_add returns the previous value, hence the + 1; each worker reports a different count,
  // though events from several workers may arrive out of order.
  const std::uint64_t d = step.done.fetch_add(1, std::memory_order_acq_rel) + 1;
  emit_duplicate_progress(step.events, progress::fingerprint_done(d, step.total));
}

}  // namespace

// When two tracks share a path, the later position wins.
PathIndex build_path_index(const std::vector<TrackV2>& tracks) {
  PathIndex index;
  index.reserve(tracks.size());
  for (std::size_t p = 0; p < tracks.size(); ++p) index.insert_or_assign(tracks[p].abs_path, p);
  return index;
}

// Indexes only the wanted paths: each is entered with a marker, the scan overwrites it with the
// track's position, and paths still marked are removed. A repeated track path again keeps its last
// position.
PathIndex build_path_index(const std::vector<const TrackV2*>& tracks,
                           const std::vector<std::string>& wanted) {
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  PathIndex index;
  index.reserve(wanted.size());
  for (const std::string& path : wanted) index.emplace(path, kUnset);
  for (std::size_t p = 0; p < tracks.size(); ++p) {
    auto it = index.find(tracks[p]->abs_path);
    if (it != index.end()) it->second = p;
  }
  std::erase_if(index, [](const auto& entry) { return entry.second == kUnset; });
  return index;
}

// Outcomes carry the address of their input track, so the tracks must outlive the returned map.
FingerprintOutcomes complete_group_fingerprints(const std::vector<std::string>& files,
                                                const PathIndex& index,
                                                const std::vector<const TrackV2*>& tracks,
                                                host::EventSink& events, scan::WorkerPool& pool,
                                                const scan::FingerprintFn& fingerprint) {
  StepState step{index, tracks, events, fingerprint, files.size(), {}, {}, {}};
  emit_duplicate_progress(events, progress::fingerprints_started(files.size(), pool.threads()));
  pool.for_each(files.size(),
                [&](std::size_t i) { compute_duplicate_fingerprint(files[i], step); });
  // A member of a local is not moved implicitly, so without std::move the map would be copied.
  return std::move(step.outcomes);
}

}  // namespace vedided::duplicates
