// The CUE step of the scan: adds one virtual track per track of the CUE sheet that splits each
// real track's file (a companion sheet, else one embedded in its tags). Parent records stay as
// they are. Sheets are found and parsed on the worker pool; records are inserted by the caller's
// thread, which owns the map. Each folder of the records is listed once through `lister`: a file
// in a folder without any "*.cue" entry, of a format that cannot embed a sheet, is not looked at
// further. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>

#include "scan/dir_walk.h"
#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

// Returns the number of virtual tracks inserted (a track replacing one of the same relPath counts
// too). `root` is the library folder as the scan received it.
std::uint64_t build_cue_virtual_tracks(TrackMap& tracks, const std::filesystem::path& root,
                                       WorkerPool& pool, DirLister& lister = system_dir_lister());

}  // namespace vedided::scan
