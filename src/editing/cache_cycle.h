// How an editing command finds the record of the track it changed in the library cache it read in
// its cycle (cache_update.h), to replace it in place. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "library/track.h"
#include "library/track_identity.h"

namespace vedided::editing {

// Where the track's record was found before the command changed the file: its root-relative path
// and its absolute path text, compared exactly.
using RecordPlace = library::RecordPath;

// The first record in track order whose relPath or absPath equals `before`'s, or null.
library::TrackV2* find_record(std::vector<library::TrackV2>& tracks, const RecordPlace& before);

}  // namespace vedided::editing
