// The parallel fingerprint step of the duplicate check: the files of the possible groups that
// still lack fingerprint codes are decoded and fingerprinted on a oneTBB pool, each distinct file
// once, with one `duplicate_check_progress` event per file. Blocks the calling thread until every
// file is done. The track list and the path index are only read; the outcome map is the workers'
// one shared structure, locked for one insertion at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/track.h"
#include "platform/host.h"
#include "scan/scan_env.h"

namespace vedided::duplicates {

// absPath to its position in the track list; a later position replaces an earlier one. The keys
// view the tracks' own paths: the list must outlive the index, unchanged.
using PathIndex = std::unordered_map<std::string_view, std::size_t>;

PathIndex build_path_index(const std::vector<library::TrackV2>& tracks);
// The same over records held elsewhere, by position, for the `wanted` paths alone (the others
// have no entry): the same answers for those, without an entry per track. The keys view `wanted`.
PathIndex build_path_index(const std::vector<const library::TrackV2*>& tracks,
                           const std::vector<std::string>& wanted);

struct FingerprintOutcome {
  const library::TrackV2* indexed = nullptr;  // the indexed track, in the track list
  std::optional<library::TrackV2> completed;  // its copy with a fingerprint computed in this step

  // A new fingerprint was computed in this step.
  bool computed() const { return completed.has_value(); }
  // The file's record after the step: the completed copy, else the indexed track as it is.
  const library::TrackV2& track() const { return completed ? *completed : *indexed; }
};

// absPath to its outcome; a file missing from the path index has none. The keys view the paths of
// the `files` given to the step, and the outcomes the track list: both must outlive the map.
using FingerprintOutcomes = std::unordered_map<std::string_view, FingerprintOutcome>;

// Sends E4 with files.size() and the pool's thread count, then runs
// compute_duplicate_fingerprint for every file on the pool (E5 after each, whatever happened).
// `fingerprint` empty: acoustid::compute_acoust_id.
FingerprintOutcomes complete_group_fingerprints(const std::vector<std::string>& files,
                                                const PathIndex& index,
                                                const std::vector<const library::TrackV2*>& tracks,
                                                host::EventSink& events, scan::WorkerPool& pool,
                                                const scan::FingerprintFn& fingerprint = {});

}  // namespace vedided::duplicates
