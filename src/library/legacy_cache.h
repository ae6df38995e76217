// The legacy (version 1) library cache and its ten-key track record, read only to migrate an old
// `library.json`, and the same shape as `save_library_cache` takes and writes it (`LibraryCache`
// of `TrackInfo`). Plain value types; pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "library/track.h"

namespace vedided::library {

// The ten keys of a legacy track, in the order in which `TrackInfo` is written. `title`, `artist`
// and `album` read null as absent and are written as null when absent.
struct TrackInfoV1 {
  std::string id;
  std::string name;
  std::string rel_path;
  std::string abs_path;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::string source;

  bool operator==(const TrackInfoV1&) const = default;
  static const json::Record& json_record();  // "struct TrackInfoV1"
};

// The same record as the argument of `save_library_cache` knows it ("struct TrackInfo").
struct TrackInfo : TrackInfoV1 {
  static const json::Record& json_record();
};

struct LibraryCacheV1 {
  std::int32_t version = 1;
  std::uint64_t last_scan = 0;
  std::vector<TrackInfoV1> tracks;

  static const json::Record& json_record();
};

// The argument `cache` of `save_library_cache`; every key required.
struct LibraryCache {
  std::int32_t version = 0;
  std::uint64_t last_scan = 0;
  std::vector<TrackInfo> tracks;

  static const json::Record& json_record();
};

// One current record per legacy record, same order: `id` becomes the MD5 hex of `relPath`,
// `fileHash` the legacy id, `acoustId` empty, `version` 1, `systemModifiedAt` the legacy
// `lastModified`; the fields the legacy form lacks stay absent.
std::vector<TrackV2> migrate_tracks_v1(std::vector<TrackInfoV1>&& tracks);

}  // namespace vedided::library
