// save_scan_checkpoint: writes the scan's working records as `_data/library.json` of the library
// folder that the scan opened at its start ({version 2, lastScan, tracks}, no acoustIndex),
// creating `_data` when missing, all beneath that folder's descriptor. The file is
// replaced atomically within one library cache cycle (library/cache_update.h); the text is
// built outside the track map's lock. Any thread. Errors:
// "创建缓存目录失败 '{folder}': {cause} (请检查写入权限)",
// "写入缓存文件失败 '{path}': {cause} (请检查写入权限)".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "library/library_folder.h"
#include "scan/cache_text.h"
#include "scan/working_map.h"

namespace vedided::scan {

// The driver's form: the map is its own (no worker runs) and is serialised as it stands, without
// a copy, on `pool` when given. When `written` is given it receives the text that was written,
// for reuse.
Status save_scan_checkpoint(const TrackMap& tracks, const library::LibraryFolder& folder,
                            std::uint64_t last_scan, WorkerPool* pool = nullptr,
                            std::optional<CacheText>* written = nullptr);

// A worker's form: copies the records under the map's lock, then writes without it. The library's
// lock is taken first, so checkpoints reach the file in the order of their copies.
Status save_scan_checkpoint(SharedTrackMap& map, const library::LibraryFolder& folder,
                            std::uint64_t last_scan);

}  // namespace vedided::scan
