// The arguments of the AI commands as the page sends them, and the JSON bodies sent to the AI
// service. Reading a record from the argument value visits its keys in ascending order and settles
// absent keys afterwards in declaration order; errors carry no position. Pure, any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/json/record.h"
#include "common/result.h"

namespace vedided::ai {

struct AISongInput {
  std::string id;
  std::string file_path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::vector<std::string> existing_tags;
  std::optional<std::string> lyrics;
  std::optional<std::string> web_info;

  static const json::Record& json_record();
  static Result<AISongInput> deserialize(const nlohmann::json& value);
};

struct AITagInput {
  std::string group_name;
  std::vector<std::string> tags;
  std::optional<std::string> description;

  static const json::Record& json_record();
  static Result<AITagInput> deserialize(const nlohmann::json& value);
};

struct AIExample {
  std::string title;
  std::optional<std::string> artist;
  std::map<std::string, std::vector<std::string>> tags;  // group name to tag names

  static const json::Record& json_record();
  static Result<AIExample> deserialize(const nlohmann::json& value);
};

// The argument `request` of call_ai_tagging and call_ai_tagging_single.
struct AIRequest {
  std::vector<AISongInput> songs;
  std::vector<AITagInput> tags;
  std::vector<AIExample> examples;

  static const json::Record& json_record();
  static Result<AIRequest> deserialize(const nlohmann::json& value);
};

// The argument `request` of call_ai_translate_lyric.
struct AITranslateLyricRequest {
  std::string lyric_text;
  std::string target_language;

  static const json::Record& json_record();
  static Result<AITranslateLyricRequest> deserialize(const nlohmann::json& value);
};

// {"examples","songs","tags"}: every song with all eight keys (absent texts as null), every object
// keyed in ascending byte order when written. Cannot fail.
nlohmann::json ai_tagging_body(const AIRequest& request);

// {"lyric_text","target_language"}. Cannot fail.
nlohmann::json ai_translate_body(const AITranslateLyricRequest& request);

}  // namespace vedided::ai
