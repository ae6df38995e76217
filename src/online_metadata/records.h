// The records that the online lookups reply: one metadata candidate, one artist's labels and one
// lyric candidate.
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

// One lyric found online (NetEase song or LRCLIB record), written with all nine keys.
struct LyricCandidate {
  int64_t id = 0;
  std::string name;
  std::string track_name;
  std::string artist_name;
  std::string album_name;
  double duration = 0;  // seconds
  bool instrumental = false;
  std::optional<std::string> plain_lyrics;
  std::optional<std::string> synced_lyrics;  // LRC with time stamps

  static const json::Record& json_record();
};

}  // namespace vedided::online_metadata
