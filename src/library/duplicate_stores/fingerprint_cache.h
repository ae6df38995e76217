// The fingerprint cache of a library: fingerprints.json in the `_data` folder of the library root,
// acoustic fingerprints keyed by quick file hash (snake_case keys, pretty-printed, one code per
// line), with its legacy form keyed by absolute path migrated on load. The file is reached beneath
// the library folder that the command opened once (data_file.h: a link that stays inside the
// library is followed, one out of it refused). No state between calls: each call reads (and a
// save rewrites) the whole file on the caller's thread. Saves, and the
// write-back of a migration, hold the file's process-wide lock (store_file_mutex) from their read
// to their write, so that concurrent saves never lose each other's records; a caller may hold the
// library's lock meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/json.h"
#include "common/result.h"
#include "library/data_paths.h"
#include "library/library_folder.h"

namespace vedided::library {

struct FingerprintData {
  std::string file_hash;
  std::string acoust_id;
  std::vector<std::uint32_t> fingerprint;  // per-frame codes in frame order
  double duration = 0;                     // seconds

  bool operator==(const FingerprintData&) const = default;
  static const json::Record& json_record();
};

struct FingerprintCache {
  std::uint32_t version = 2;
  std::uint64_t last_updated = 0;  // milliseconds since the Unix epoch
  std::vector<FingerprintData> fingerprints;

  static const json::Record& json_record();
};

// The legacy form, keyed by the audio file's absolute path; read only to migrate it.
struct LegacyFingerprintData {
  std::string abs_path;
  std::string acoust_id;
  std::vector<std::uint32_t> fingerprint;
  double duration = 0;

  static const json::Record& json_record();
};

struct LegacyFingerprintCache {
  std::uint32_t version = 0;
  std::uint64_t last_updated = 0;
  std::vector<LegacyFingerprintData> fingerprints;

  static const json::Record& json_record();
};

using FingerprintMap = std::unordered_map<std::string, FingerprintData>;

// The file of one library-cache track, as the legacy migration matches it.
struct CacheTrackFile {
  std::string abs_path;
  std::string file_hash;
};

// The tracks of the library cache beneath `folder` in list order; nothing when the library has no
// cache or it cannot be read.
using CacheFilesLoader =
    std::function<std::optional<std::vector<CacheTrackFile>>(const LibraryFolder& folder)>;

// Reads the whole file into a map by file hash (a later record replaces an earlier one); never
// fails: a missing, unreadable, refused or unparseable file is an empty map. A legacy file is
// migrated through the library cache's paths and, when anything matched, written back in the
// current form. Prints "已加载 {} 个声纹指纹数据" on the standard output when the file read in
// either form.
FingerprintMap load_fingerprint_cache(const LibraryFolder& folder,
                                      const CacheFilesLoader& load_cache);

// Merges `records` into the file (same hash: replaced in place; new hash: appended) and rewrites
// it atomically; a file that does not read in the current form is started afresh. A record whose
// duration is not a finite number is not stored. Returns the number of appended records; errors
// are the cause's text alone (the `_data` folder is never created; kDataOutsideLibrary for a link
// out of the library). Prints "已保存 {} 个新声纹指纹到 {}，总计 {} 个" on success; nothing for an
// empty `records`.
Result<std::uint64_t> save_fingerprint_cache(const LibraryFolder& folder,
                                             const std::vector<FingerprintData>& records);

}  // namespace vedided::library
