// The driver's single-threaded steps around the parallel stages: loading the previous cache into
// the working map, sorting the walked files into unchanged and new-or-changed, picking the
// records that still need an acoustic id, and dropping the records of files no longer there.
// Blocking file-system calls; the caller owns the map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "library/library_folder.h"
#include "scan/acoustid_stage.h"
#include "scan/dir_walk.h"
#include "scan/hash_tags_stage.h"
#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

// The records of `_data/library.json` of the library folder opened at the scan's start, keyed by
// relPath (a later duplicate wins); empty when the file is missing, unreadable or not the current
// form (with the diagnostics). `spare_list`, when given, receives the emptied list the records were
// read into, whose memory the caller may reuse for the scan's final list. `unreadable`, when given,
// is set when a file stands there that could not be read in the current form (a legacy file
// included).
TrackMap load_working_map(const library::LibraryFolder& folder,
                          std::vector<library::TrackV2>* spare_list = nullptr,
                          bool* unreadable = nullptr);

struct Classification {
  std::vector<FingerprintJob> jobs;  // new or changed files, in walk order
  std::uint64_t need_acoustid = 0;   // unchanged records left for the acoustic-id stage
  std::uint64_t lent = 0;            // unchanged records that borrowed an acoustic id
  std::uint64_t unchanged = 0;       // files whose size and time match their record
};

// Adds every walked relPath to `seen`; a file whose metadata cannot be read is left alone. An
// unchanged record gets the walked path as absPath and a fresh lyric test (one metadata query),
// and borrows an acoustic id from `lenders` when it has none. The metadata queries and the
// updates of unchanged records run on `pool` (each record is touched by the one task of its own
// file, the map's shape does not change); jobs and counts are gathered in walk order.
Classification classify_files(const std::vector<WalkedFile>& files, TrackMap& tracks,
                              const LenderIndex& lenders, std::unordered_set<std::string>& seen,
                              WorkerPool& pool);

// Records without an acoustic id whose relPath the walk yielded, in map order. Records of files
// that were not walked (gone, or the virtual tracks of the last scan) are removed right after the
// stage, so they are not fingerprinted.
std::vector<AcoustIdJob> acoustid_jobs(const TrackMap& tracks,
                                       const std::unordered_set<std::string>& seen);

// Removes every record whose relPath is not in `seen`; returns how many.
std::uint64_t remove_unseen(TrackMap& tracks, const std::unordered_set<std::string>& seen);

}  // namespace vedided::scan
