// How an editing command stores one edited track in the library cache: the record replaces the
// one the track had before the edit (same position) or is appended, the acoustic-id index is
// rebuilt, and `_data/library.json` is rewritten atomically, all under the library's lock. Only
// the current (version 2) form is read; an absent file is an empty library; a file that does not
// read is left exactly as it is. Blocking; any thread; do not hold the library's lock when calling.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "library/track.h"

namespace vedided::editing {

// Where the track's record was found before the command changed the file: its root-relative path
// and its absolute path text, compared exactly.
struct RecordPlace {
  std::string rel_path;
  std::string abs_path;
};

// The first record in track order whose relPath or absPath equals `before`'s, or null.
library::TrackV2* find_record(std::vector<library::TrackV2>& tracks, const RecordPlace& before);

// The first record (in track order) whose relPath or absPath equals `before`'s is replaced by
// `record`; without one, `record` is appended. Errors: "parse cache failed: {}" (nothing written),
// "write failed: {}" (a missing `_data` folder included; it is not created).
Status store_edited_record(const std::filesystem::path& library_root, const RecordPlace& before,
                           const library::TrackV2& record);

}  // namespace vedided::editing
