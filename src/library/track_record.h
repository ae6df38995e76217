// The one assembly of a track record from its parts, for every place that makes one: the scan
// (new and changed files, new fingerprints, CUE virtual tracks), the metadata edits, the move,
// and the migration of the old cache forms. The id always comes from the relPath; the
// virtual-track fields are left at their defaults for the CUE step to add. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/track.h"
#include "tags/track_tags.h"

namespace vedided::library {

// Where the file lies and what it is now.
struct TrackPlace {
  std::string rel_path;
  std::string abs_path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // milliseconds since the epoch
};

// The acoustic facts (all absent or empty while no fingerprint is known).
struct TrackAcousticFacts {
  std::string acoust_id;
  std::optional<std::vector<std::uint32_t>> fingerprint;
  std::optional<double> duration;
  std::optional<std::uint32_t> bitrate;
};

// The facts that only the user or the online lookups give, kept across rescans of a file.
struct TrackKeptFacts {
  std::optional<std::string> country;
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
};

struct TrackRecordParts {
  TrackPlace place;
  std::string file_hash;
  std::optional<std::string> format;
  tags::TrackTags tags;  // as read from the file's primary tag
  TrackAcousticFacts acoustic;
  TrackKeptFacts kept;
  std::string source = "scanned";
  std::int32_t version = 2;
  std::optional<std::uint64_t> system_modified_at;
  bool has_lyric = false;
};

TrackV2 build_track_record(TrackRecordParts&& parts);

// Gives `record` a new place: relPath, id, absPath, name, size and lastModified.
void set_track_place(TrackV2& record, TrackPlace&& place);

}  // namespace vedided::library
