// The records of the tag-state document: tag groups with their tags, and automatic tagging rules
// with their conditions and actions. Plain values read and written through the JSON core (file
// text in declaration order, in-memory values with sorted keys). Only the form is checked: ids,
// references and rule texts are the page's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json.h"

namespace vedided::library {

struct Tag {
  std::string id;
  std::string group_id;
  std::string name;
  std::optional<std::string> color;

  bool operator==(const Tag&) const = default;
  static const json::Record& json_record();
};

struct TagGroup {
  std::string id;
  std::string name;
  std::int64_t order = 0;
  std::string color;
  std::vector<Tag> tags;
  bool ai_enabled = false;
  std::optional<std::string> ai_description;

  bool operator==(const TagGroup&) const = default;
  static const json::Record& json_record();
};

struct RuleCondition {
  std::string id;
  std::string field;
  std::string op;                       // the JSON key `operator`
  std::optional<nlohmann::json> value;  // any JSON value but null, kept as read
  bool case_sensitive = false;

  bool operator==(const RuleCondition&) const = default;
  static const json::Record& json_record();
};

struct RuleAction {
  std::string type;
  std::vector<std::string> tag_ids;

  bool operator==(const RuleAction&) const = default;
  static const json::Record& json_record();
};

struct AutoTagRule {
  std::string id;
  std::string name;
  bool enabled = false;
  std::int64_t order = 0;
  std::vector<RuleCondition> conditions;
  std::string condition_logic;
  std::vector<RuleAction> actions;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const AutoTagRule&) const = default;
  static const json::Record& json_record();
};

}  // namespace vedided::library
