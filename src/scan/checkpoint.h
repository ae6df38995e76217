// save_scan_checkpoint: writes the scan's working records as `_data/library.json` of the root
// ({version 2, lastScan, tracks}, no acoustIndex), creating `_data` when missing. The file is
// replaced atomically while the library's lock (library/library_lock.h) is held; the text is
// built outside the track map's lock. Any thread. Errors:
// "创建缓存目录失败 '{folder}': {cause} (请检查写入权限)",
// "写入缓存文件失败 '{path}': {cause} (请检查写入权限)".
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "scan/working_map.h"

namespace vedided::scan {

// The driver's form: the map is its own (no worker runs). Records are moved out for writing and
// back, never copied.
Status save_scan_checkpoint(TrackMap& tracks, const std::filesystem::path& root,
                            std::uint64_t last_scan);

// A worker's form: copies the records under the map's lock, then writes without it. The library's
// lock is taken first, so checkpoints reach the file in the order of their copies.
Status save_scan_checkpoint(SharedTrackMap& map, const std::filesystem::path& root,
                            std::uint64_t last_scan);

}  // namespace vedided::scan
