/*
 * Ties the duplicate records to their JSON keys, derives a group's id from its members' paths and
 * writes the relations keyed by member position. Each json_record builds its table on the first
 * call and returns the same object afterwards, so the reference stays valid and concurrent first
 * calls are synchronised by the static's initialisation.
 */
#include "duplicates/duplicate_records.h"

#include <algorithm>
#include <utility>

#include "common/digest.h"

namespace vedided::duplicates {

using json::field;
using json::kOmitIfAbsent;
using json::kOptional;

const json::Record& FileRelation::json_record() {
  static const json::Record r("FileRelation",
                              {
                                  field<&FileRelation::other_file_index>("otherFileIndex"),
                                  field<&FileRelation::reason>("reason"),
                                  field<&FileRelation::similarity>("similarity"),
                              });
  return r;
}

// write_group in duplicate_reply.cpp spells out these keys by hand in the same order, so a change
// here must be repeated there. An absent `similarity` is still written, as null; an absent
// `fileRelations` loses its key.
const json::Record& DuplicateGroup::json_record() {
  static const json::Record r(
      "DuplicateGroup",
      {
          field<&DuplicateGroup::group_id>("groupId"),
          field<&DuplicateGroup::dup_type>("dupType"),
          field<&DuplicateGroup::reason>("reason"),
          field<&DuplicateGroup::similarity>("similarity"),
          field<&DuplicateGroup::tracks>("tracks"),
          field<&DuplicateGroup::best_quality_index>("bestQualityIndex"),
          field<&DuplicateGroup::file_relations>("fileRelations", kOptional, kOmitIfAbsent),
      });
  return r;
}

const json::Record& DuplicateCheckResult::json_record() {
  static const json::Record r("DuplicateCheckResult",
                              {
                                  field<&DuplicateCheckResult::certain_groups>("certainGroups"),
                                  field<&DuplicateCheckResult::possible_groups>("possibleGroups"),
                              });
  return r;
}

const json::Record& AcoustIdGroup::json_record() {
  static const json::Record r("AcoustIdGroup",
                              {
                                  field<&AcoustIdGroup::acoust_id>("acoustId"),
                                  field<&AcoustIdGroup::tracks>("tracks"),
                                  field<&AcoustIdGroup::best_quality_index>("bestQualityIndex"),
                              });
  return r;
}

// The list is taken by value, so sorting leaves the caller's order alone; the views must stay
// valid until the digest is done. For {"/b", "/a"} the hashed text is "/a|/b". A repeated path is
// hashed each time it occurs, and an empty list gives the digest of empty input.
std::string duplicate_group_id(std::vector<std::string_view> abs_paths) {
  // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
  std::stable_sort(abs_paths.begin(), abs_paths.end());
  Digest digest(Digest::Kind::kSha256);
  for (std::size_t i = 0; i < abs_paths.size(); ++i) {
    if (i > 0) digest.update("|");
    digest.update(abs_paths[i]);
  }
  return digest.hex_digest();
}

// The views borrow each member's abs_path, so no path text is copied.
std::string duplicate_group_id(const std::vector<TrackV2>& members) {
  std::vector<std::string_view> paths;
  paths.reserve(members.size());
  for (const TrackV2& t : members) paths.push_back(t.abs_path);
  return duplicate_group_id(std::move(paths));
}

}  // namespace vedided::duplicates

namespace vedided::json {

// The map iterates by number, so position 2 is written before position 10.
void Codec<duplicates::FileRelations>::write(TextWriter& w,
                                             const duplicates::FileRelations& relations) {
  w.begin_object();
  for (const auto& [position, list] : relations) {
    w.key(std::to_string(position));
    Codec<std::vector<duplicates::FileRelation>>::write(w, list);
  }
  w.end_object();
}

// Starting from an explicit object makes an empty map {} instead of null. This value sorts its
// keys as text, so "10" comes before "2", unlike in write.
nlohmann::json Codec<duplicates::FileRelations>::to_value(
    const duplicates::FileRelations& relations) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [position, list] : relations) {
    out[std::to_string(position)] = Codec<std::vector<duplicates::FileRelation>>::to_value(list);
  }
  return out;
}

}  // namespace vedided::json
