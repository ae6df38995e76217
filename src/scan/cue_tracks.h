// The CUE step of the scan: adds one virtual track per track of the CUE sheet that splits each
// real track's file (a companion sheet, else one embedded in its tags). Parent records stay as
// they are. Sheets are found and parsed on the worker pool; records are inserted by the caller's
// thread, which owns the map. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>

#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

// Returns the number of virtual tracks inserted (a track replacing one of the same relPath counts
// too). `root` is the library folder as the scan received it.
std::uint64_t build_cue_virtual_tracks(TrackMap& tracks, const std::filesystem::path& root,
                                       WorkerPool& pool);

}  // namespace vedided::scan
