// The duplicate grouping of a library's tracks: for each track in library order that no group has
// taken yet, the first of four passes that finds a partner among the later untaken tracks forms
// its group (same fileHash, same acoustId: "certain"; same normalised title and artist, similar
// fingerprints: "possible"). Groups whose id is ignored are dropped, their members still taken.
// Any thread; the fingerprint pass runs on oneTBB workers of its own arena inside the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// A kept group as positions in the grouped list: its members (the opener first) and everything
// else of its DuplicateGroup, so that a caller can write or copy the records from the list.
struct PlacedGroup {
  std::string group_id;
  DuplicateType dup_type = DuplicateType::kCertain;
  DuplicateReason reason;
  std::optional<double> similarity;
  std::vector<std::uint32_t> members;
  std::uint64_t best_quality_index = 0;
  std::optional<FileRelations> file_relations;

  bool operator==(const PlacedGroup&) const = default;
};

struct PlacedGroups {
  std::vector<PlacedGroup> certain_groups;
  std::vector<PlacedGroup> possible_groups;
};

// Groups `tracks` (some of which may carry fingerprint codes) without copying a record: every
// kept group has its best copy and its file relations (possible groups: unless deferred). The
// certain and the possible groups each in the order of their openers.
PlacedGroups group_duplicate_tracks(const std::vector<TrackV2>& tracks,
                                    const IgnoredGroupIds& ignored,
                                    const GroupingOptions& options = {},
                                    const GroupingHooks& hooks = {});

// The placed groups as records, each member moved out of `tracks` (which the caller is done with).
DuplicateCheckResult take_group_records(std::vector<TrackV2>&& tracks, PlacedGroups&& groups);

// Completes the tracks whose fileHash has a cache entry: the entry's codes replace the track's,
// and an empty acoustId or absent duration takes the entry's value.
void attach_cached_fingerprints(std::vector<TrackV2>& tracks, const library::FingerprintMap& cache);

// The groupId of every item of the list.
IgnoredGroupIds ignored_group_ids(const library::IgnoredDuplicatesList& list);

}  // namespace vedided::duplicates
