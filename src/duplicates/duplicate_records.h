// The records of the duplicate check as the page receives them: DuplicateGroup with its
// FileRelations, DuplicateCheckResult and AcoustIdGroup, written compactly in declaration order
// (`similarity` always written, null when absent; `fileRelations` left out when absent, its keys
// the members' positions in decimal). The records are only written, never read back. Also the
// group identity. Plain values; every function is pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json.h"
#include "library/duplicate_stores/duplicate_reason.h"
#include "library/track.h"

namespace vedided::duplicates {

using library::DuplicateReason;
using library::TrackV2;

// "certain" for the content-hash and acoustic-id groups, "possible" for the others.
enum class DuplicateType : std::uint8_t { kCertain, kPossible };
inline constexpr std::array<std::string_view, 2> kDuplicateTypeNames = {"certain", "possible"};

// One member's relation to another member of its group; positions are in the group's `tracks`.
struct FileRelation {
  std::uint64_t other_file_index = 0;
  DuplicateReason reason;
  std::optional<double> similarity;  // only for "fingerprintSimilar"

  bool operator==(const FileRelation&) const = default;
  static const json::Record& json_record();
};

// Member position to its relations (ascending `other_file_index`); members without any have no
// entry. Written in ascending position.
using FileRelations = std::map<std::uint64_t, std::vector<FileRelation>>;

struct DuplicateGroup {
  std::string group_id;
  DuplicateType dup_type = DuplicateType::kCertain;
  DuplicateReason reason;
  std::optional<double> similarity;  // only for "fingerprintSimilar": the mean to the opener
  std::vector<TrackV2> tracks;       // the opener first, then the others in library order
  std::uint64_t best_quality_index = 0;
  std::optional<FileRelations> file_relations;

  bool operator==(const DuplicateGroup&) const = default;
  static const json::Record& json_record();
};

struct DuplicateCheckResult {
  std::vector<DuplicateGroup> certain_groups;
  std::vector<DuplicateGroup> possible_groups;

  bool operator==(const DuplicateCheckResult&) const = default;
  static const json::Record& json_record();
};

// One acoustic id that several tracks of the index share, with the proposed copy to keep.
struct AcoustIdGroup {
  std::string acoust_id;
  std::vector<TrackV2> tracks;
  std::uint64_t best_quality_index = 0;

  bool operator==(const AcoustIdGroup&) const = default;
  static const json::Record& json_record();
};

// The identity of a group of files: the lowercase hex SHA-256 of the paths sorted byte-wise and
// joined with "|". Independent of the order of `abs_paths`.
std::string duplicate_group_id(std::vector<std::string_view> abs_paths);
// The same over the members' `absPath`.
std::string duplicate_group_id(const std::vector<TrackV2>& members);

}  // namespace vedided::duplicates

namespace vedided::json {

template <>
struct Codec<duplicates::DuplicateType>
    : EnumCodec<duplicates::DuplicateType, duplicates::kDuplicateTypeNames> {};

// Written as an object keyed by the position in decimal; never read (a reply record).
template <>
struct Codec<duplicates::FileRelations> {
  static std::string expected() { return "a map of positions"; }
  static bool scalar(ReadContext& ctx, void*, const Scalar& v) {
    return ctx.fail_invalid_type(v, expected());
  }
  static bool begin_object(ReadContext& ctx, void*) {
    return ctx.fail_invalid_container(true, expected());
  }
  static bool begin_array(ReadContext& ctx, void*) {
    return ctx.fail_invalid_container(false, expected());
  }
  static constexpr ValueOps ops{&expected, &scalar, &begin_object, &begin_array};
  static void write(TextWriter& w, const duplicates::FileRelations& relations);
  static nlohmann::json to_value(const duplicates::FileRelations& relations);
};

}  // namespace vedided::json
