// The tag-state document `LibraryStateV2` (file velmora.tags.v2.json) and the legacy document it
// replaced (velmora.tags.v1.json, read only to migrate it). Read with json::read_text /
// json::read_value; written with json::write_text (pretty in the file) and json::to_value.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json/json.h"
#include "library/tag_state/tag_records.h"

namespace vedided::library {

struct LibraryStateV2 {
  std::int64_t version = 0;
  std::vector<TagGroup> tag_groups;
  // Track key (acoustic id, else track id) to the ids of the tags the track carries.
  std::unordered_map<std::string, std::vector<std::string>> audio_assignments;
  // Track key to its story text.
  std::unordered_map<std::string, std::string> track_stories;
  std::vector<std::string> track_list_fields;
  std::vector<AutoTagRule> auto_tag_rules;

  bool operator==(const LibraryStateV2&) const = default;
  static const json::Record& json_record();
};

struct LegacyLibraryStateV1 {
  std::int64_t version = 0;
  std::vector<TagGroup> tag_groups;
  // Old key (track id, file hash or acoustic id) to tag ids.
  std::unordered_map<std::string, std::vector<std::string>> assignments;

  static const json::Record& json_record();
};

}  // namespace vedided::library
