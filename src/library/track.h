// TrackV2: one library track, the record every subsystem shares. Its JSON form has 30 keys in a
// fixed order (the in-memory `fingerprint` is never read or written); twelve keys are always
// written, the other eighteen only when present. Read as an object (keys in any order, unknown
// keys skipped, a known key twice fails) or as an array of its 30 values (29: `hasLyric` false).
// Plain value type; all functions are pure and thread-safe. Reading failures are the JSON
// reader's texts ("missing field `id`", "duplicate field `title`", ...) with " at line L column C".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json/json.h"
#include "common/result.h"

namespace vedided::library {

struct TrackV2 {
  std::string id;
  std::string name;
  std::string rel_path;
  std::string abs_path;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  std::string file_hash;
  std::string acoust_id;                                  // empty while no acoustic id is known
  std::optional<std::vector<std::uint32_t>> fingerprint;  // in memory only
  std::optional<double> duration;                         // seconds
  std::optional<std::string> format;
  std::optional<std::uint32_t> bitrate;  // kbit/s
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::uint32_t> track_number;
  std::optional<std::string> country;
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
  std::string source;
  std::int32_t version = 0;
  std::optional<std::uint64_t> system_modified_at;
  bool is_virtual_track = false;
  std::optional<std::string> source_file_path;
  std::optional<std::string> cue_file_path;
  std::optional<std::uint32_t> track_index;
  std::optional<double> start_time;
  std::optional<double> end_time;
  bool has_lyric = false;

  bool operator==(const TrackV2&) const = default;

  // Appends the compact JSON object of the record. Never fails.
  void serialize(std::string& out) const;
  // The record as a JSON value (same keys and omissions; members sorted by key).
  nlohmann::json to_value() const;
  // Appends the compact text of to_value() (keys in byte order), without building the value.
  void serialize_value_form(std::string& out) const;
  // Reads one whole JSON document holding one record.
  static Result<TrackV2> deserialize(std::string_view text);
  // An independent copy of all 31 fields, `fingerprint` included.
  TrackV2 clone() const { return *this; }
};

}  // namespace vedided::library

namespace vedided::json {

// The record's field table lives in track.cpp. The array form reports a short array with the
// position of the first missing value that has no default (an array of 23 values lacks
// `sourceFilePath`, position 24, since `isVirtualTrack` at 23 has one).
template <>
struct Codec<library::TrackV2> {
  static std::string expected();
  static bool scalar(ReadContext& ctx, void* obj, const Scalar& v);
  static bool begin_object(ReadContext& ctx, void* obj);
  static bool begin_array(ReadContext& ctx, void* obj);
  static const ValueOps ops;
  static void write(TextWriter& w, const library::TrackV2& v);
  static nlohmann::json to_value(const library::TrackV2& v);
};

}  // namespace vedided::json
