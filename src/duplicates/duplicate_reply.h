// The reply text of the duplicate check written straight from the grouped track list: byte for
// byte the compact JSON of the DuplicateCheckResult that copying each group's members out of the
// list would give, written once into a buffer reserved for the whole text. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "duplicates/grouping.h"

namespace vedided::duplicates {

// The text of `groups`, whose members are positions in `tracks`.
std::string duplicate_reply_text(const std::vector<TrackV2>& tracks, const PlacedGroups& groups);

// The room reserved for that text: enough unless texts need escaping beyond a small margin
// (control characters, quotes, backslashes), when the buffer grows as any string does.
std::size_t duplicate_reply_room(const std::vector<TrackV2>& tracks, const PlacedGroups& groups);

}  // namespace vedided::duplicates
