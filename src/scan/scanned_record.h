// The one builder of the records the scan makes: a new or changed file's record after hashing and
// tags, a record rebuilt around a new acoustic fingerprint, and (through the same parts) the
// virtual tracks of a CUE sheet. Every record it builds has the id from its relPath, source
// "scanned", version 2 and no virtual-track fields; the CUE step adds its own on top. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/track.h"
#include "tags/track_tags.h"

namespace vedided::scan {

// The acoustic facts of a record (all absent or empty while no fingerprint is known).
struct AcousticFacts {
  std::string acoust_id;
  std::optional<std::vector<std::uint32_t>> fingerprint;
  std::optional<double> duration;
  std::optional<std::uint32_t> bitrate;
};

// The facts that only the user or the online lookups give, kept across rescans of a file.
struct KeptFacts {
  std::optional<std::string> country;
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
};

struct ScannedRecordParts {
  std::string rel_path;
  std::string abs_path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // milliseconds since the epoch
  std::string file_hash;
  std::optional<std::string> format;
  tags::TrackTags tags;
  AcousticFacts acoustic;
  KeptFacts kept;
  std::optional<std::uint64_t> system_modified_at;
  bool has_lyric = false;
};

// The parts of an existing record, everything but its id and virtual-track fields copied.
ScannedRecordParts parts_of(const library::TrackV2& record);

library::TrackV2 scanned_record(ScannedRecordParts&& parts);

}  // namespace vedided::scan
