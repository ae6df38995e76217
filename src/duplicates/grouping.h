// The duplicate grouping of a library's tracks: for each track in library order that no group has
// taken yet, the first of four passes that finds a partner among the later untaken tracks forms
// its group (same fileHash, same acoustId: "certain"; same normalised title and artist, similar
// fingerprints: "possible"). Groups whose id is ignored are dropped, their members still taken.
// Any thread; the fingerprint pass runs on oneTBB workers of its own arena inside the call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "duplicates/duplicate_records.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "library/duplicate_stores/ignored_duplicates.h"

namespace vedided::duplicates {

using IgnoredGroupIds = std::unordered_set<std::string>;

struct GroupingOptions {
  unsigned threads = 0;  // workers of the fingerprint pass; 0: one per core
};

// What the check with progress adds to the grouping.
struct GroupingHooks {
  // Called on the calling thread with each position that no earlier group took, before its
  // passes are tried (the progress reports of the check).
  std::function<void(std::size_t position)> before_opener;
  // Forms the possible groups without fileRelations, for a caller that completes their
  // fingerprints first; the certain groups always get theirs.
  bool defer_possible_relations = false;
};

// Groups `tracks` (some of which may carry fingerprint codes); every kept group has its best copy
// and its file relations (possible groups: unless deferred). The certain and the possible groups
// each in the order of their openers.
DuplicateCheckResult group_duplicate_tracks(const std::vector<TrackV2>& tracks,
                                            const IgnoredGroupIds& ignored,
                                            const GroupingOptions& options = {},
                                            const GroupingHooks& hooks = {});
// The same for a caller done with the list as such: each kept group's members are moved out of
// `tracks` into the group instead of copied. `homes`, when given, receives for every position the
// record's place now (in a group of the result, else still in `tracks`), valid while both live.
DuplicateCheckResult group_duplicate_tracks(std::vector<TrackV2>&& tracks,
                                            const IgnoredGroupIds& ignored,
                                            const GroupingOptions& options = {},
                                            const GroupingHooks& hooks = {},
                                            std::vector<const TrackV2*>* homes = nullptr);

// Completes the tracks whose fileHash has a cache entry: the entry's codes replace the track's,
// and an empty acoustId or absent duration takes the entry's value.
void attach_cached_fingerprints(std::vector<TrackV2>& tracks, const library::FingerprintMap& cache);

// The groupId of every item of the list.
IgnoredGroupIds ignored_group_ids(const library::IgnoredDuplicatesList& list);

}  // namespace vedided::duplicates
