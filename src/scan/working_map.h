// The scan's working track map (relPath to record, kept in byte order of relPath, so the final
// list needs no sort), its lock for the parallel stages, the failure list, and the index of
// acoustic ids that records with the same content hash can lend. Plain data; the owner decides
// who may touch it (the driver alone, or workers under `mutex`).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/track.h"

namespace vedided::scan {

using TrackMap = std::map<std::string, library::TrackV2>;

// Workers of a stage touch `tracks` only while holding `mutex`, and never hold it together with
// another of the scan's locks.
struct SharedTrackMap {
  std::mutex mutex;
  TrackMap tracks;
};

// (path text, message).
using FailureList = std::vector<std::pair<std::string, std::string>>;

// What a record with an acoustic id lends to another record of the same content.
struct LentFields {
  std::string acoust_id;
  std::optional<std::vector<std::uint32_t>> fingerprint;
  std::optional<double> duration;
  std::optional<std::uint32_t> bitrate;
  std::optional<std::uint64_t> system_modified_at;
};

// fileHash -> the fields of the first record (in map order) with that hash and an acoustic id.
// Built once from the loaded cache and read-only afterwards, so workers read it without a lock:
// every record that could lend during the scan already lends through it (a record that gains an
// acoustic id in the hashing stage got it from one of these).
using LenderIndex = std::unordered_map<std::string, LentFields>;

LenderIndex build_lender_index(const TrackMap& tracks);

}  // namespace vedided::scan
