// The scan's side of the track record builder (library/track_record.h): the parts of a record it
// rebuilds (a new fingerprint, a CUE sheet's virtual tracks) and the tag reader's fields as a
// record takes them. Every record the scan builds is a scanned one: source "scanned", version 2.
// Pure functions; any thread.
#pragma once

#include "library/track.h"
#include "library/track_record.h"
#include "tags/track_tags.h"

namespace vedided::scan {

// The parts of an existing record, everything but its id, source, version and virtual-track
// fields copied.
library::TrackRecordParts parts_of(const library::TrackV2& record);

library::TrackTagFields record_tags(tags::TrackTags&& tags);

}  // namespace vedided::scan
