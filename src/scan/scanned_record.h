// The parts of a record that the scan rebuilds (around a new fingerprint, or as a CUE sheet's
// virtual tracks) for the track record builder (library/track_record.h). Every record the scan
// builds is a scanned one: source "scanned", version 2. Pure; any thread.
#pragma once

#include "library/track.h"
#include "library/track_record.h"

namespace vedided::scan {

// The parts of an existing record, everything but its id, source, version and virtual-track
// fields copied.
library::TrackRecordParts parts_of(const library::TrackV2& record);

}  // namespace vedided::scan
