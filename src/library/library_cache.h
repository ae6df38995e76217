// LibraryCacheV2: the library's track list as kept in `_data/library.json`, with the optional
// acoustic-id index from an acoustic id to the positions of its tracks in `tracks`. The index is
// trusted as read: lookups skip positions beyond the list and never fail. Plain value type; the
// functions here touch no disk and keep no state (any thread, one cache value per caller).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/json.h"
#include "common/result.h"
#include "library/track.h"

namespace vedided::library {

inline constexpr std::int32_t kLibraryCacheVersion = 2;

// Keys are written in the map's own order, which means nothing.
using AcoustIndex = std::unordered_map<std::string, std::vector<std::uint64_t>>;

struct LibraryCacheV2 {
  std::int32_t version = kLibraryCacheVersion;
  std::uint64_t last_scan = 0;  // milliseconds since the Unix epoch
  std::vector<TrackV2> tracks;
  std::optional<AcoustIndex> acoust_index;  // absent: no index (never written as null)

  bool operator==(const LibraryCacheV2&) const = default;
  static const json::Record& json_record();

  // Appends the compact JSON text: version, lastScan, tracks, then acoustIndex when present.
  void serialize(std::string& out) const;
  // Reads the current form alone (the reader of every caller but load_library_cache): one object
  // followed by nothing but white space.
  static Result<LibraryCacheV2> deserialize(const std::string& text);
  // The same over text followed by a NUL byte that is not part of it (a file buffer's view).
  static Result<LibraryCacheV2> deserialize_nul_terminated(std::string_view text);
};

// Replaces the index by one built from `tracks`: each non-empty acoustId gets the ascending
// positions of its tracks. Afterwards the index is present, possibly empty.
void rebuild_acoust_index(LibraryCacheV2& cache);

// The tracks at `positions` in their order (a repeated position repeats its track); positions at
// or beyond the end of `tracks` are skipped. The pointers refer into `tracks`.
std::vector<const TrackV2*> collect_index_tracks(const std::vector<std::uint64_t>& positions,
                                                 const std::vector<TrackV2>& tracks);

// The tracks listed under exactly `acoust_id` (case included); empty without index or entry.
std::vector<const TrackV2*> tracks_for_acoust_id(const LibraryCacheV2& cache,
                                                 std::string_view acoust_id);

// One group per index entry that still resolves to two or more tracks, in the map's order.
std::vector<std::vector<const TrackV2*>> acoust_id_groups(const LibraryCacheV2& cache);

}  // namespace vedided::library
