// The scan driver: turns the folder tree of a library root into `_data/library.json` and the
// sorted track list. It checks the root, loads the previous cache (a file that does not read in
// the current form is renamed aside first, never written over), walks the tree, sorts the files
// into unchanged and new-or-changed, runs the hashing stage and the acoustic-id stage on the
// worker pool, drops the records of files that are gone, adds CUE virtual tracks and saves the
// cache, reporting `scan_detail_progress` on the way. The library folder is opened once at the
// start (library_folder.h); the write test, every read and write of the cache and the set-aside go
// beneath it, and the outcome hands it to the command for its own final write. The walk, the
// hashing, the tag reads, the fingerprints and the CUE sheets still go by path. Runs synchronously
// on the calling thread (blocking); one scan per library at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "library/library_folder.h"
#include "library/track.h"
#include "platform/host.h"
#include "scan/cache_text.h"
#include "scan/scan_env.h"

namespace vedided::scan {

// The error of a scan asked for while another scan of the same library folder runs.
inline constexpr const char* kScanAlreadyRunning = "该音乐库正在扫描中，请等待当前扫描完成";

// What the scan did, beyond its result: counts of the expensive steps.
struct ScanStats {
  std::uint64_t hashed = 0;         // files read by the quick hash
  std::uint64_t tags_read = 0;      // files whose tags were read
  std::uint64_t fingerprinted = 0;  // acoustic fingerprints computed
  std::uint64_t lent = 0;           // unchanged records that borrowed an acoustic id
  std::uint64_t checkpoints = 0;    // checkpoints of the acoustic-id stage
  unsigned threads = 0;             // the worker pool's size
};

struct ScanOutcome {
  std::vector<library::TrackV2> tracks;  // sorted by the bytes of relPath
  // The text of the driver's final save: its tracks array is `tracks` in compact form.
  std::optional<CacheText> saved;
  std::vector<std::pair<std::string, std::string>> failed;  // (path, message)
  std::uint64_t total_found = 0;
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t removed = 0;
  ScanStats stats;
  // The library folder the scan opened at its start, for the command's own final write.
  std::optional<library::LibraryFolder> folder;
};

// `root` is the library folder exactly as the page sent it; every path of the scan derives from
// it. Boundary events go to `phase_sink`, per-file events to `per_file_sink`; a null sink sends
// nothing. Errors: "library_root is not a directory", kScanAlreadyRunning, the texts of
// check_dir_readable and check_dir_writable_at, "无法写入目录 '{root}/_data':
// {kDataOutsideLibrary}" when `_data` leads outside the library, "写入缓存文件失败 '{path}':
// {cause} (请检查写入权限)" when a cache file that does not read cannot be set aside, and
// "扫描完成但缓存保存失败: {e}。请检查文件夹写入权限，或尝试以管理员身份运行程序。".
Result<ScanOutcome> scan_library_v2(const std::string& root, host::EventSink* per_file_sink,
                                    host::EventSink* phase_sink, const ScanEnv& env = {});

}  // namespace vedided::scan
