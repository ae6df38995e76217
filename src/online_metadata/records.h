// The records that the online lookups reply: one metadata candidate and one artist's labels.
// Plain values; every key is always written, an absent value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/json.h"

namespace vedided::online_metadata {

struct OnlineMetadataResult {
  std::string title;
  std::string artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<uint32_t> track_number;
  std::optional<double> duration;  // seconds; a non-finite value is written as null
  std::optional<std::string> cover_url;
  std::optional<std::string> country;
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
  std::string source;  // "iTunes" or "MusicBrainz"
  std::optional<std::string> source_id;
  std::optional<std::string> artist_mbid;

  static const json::Record& json_record();
};

struct ArtistInfo {
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
  std::optional<std::string> country;

  static const json::Record& json_record();
};

}  // namespace vedided::online_metadata
