/*
 * Reads command arguments into records and builds the bodies sent to the service. The tables name
 * the page's keys and mark those that may be absent; deserialize runs an already parsed value
 * through them. The bodies are put together key by key and not from the tables: absent texts are
 * written as null, and the translation keys differ from the page's. Building a body only reads the
 * request, so the caller's record stays unchanged.
 */
#include "ai/request_records.h"

#include <nlohmann/json.hpp>

#include "common/json/json.h"

namespace vedided::ai {

namespace {

// An absent text becomes null, while an empty one stays "", so the two remain distinct in the
// body.
nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

const json::Record& AISongInput::json_record() {
  using S = AISongInput;
  // lyrics and webInfo are defaulted rather than optional so that the positional form may leave
  // them off with existingTags.
  static const json::Record r("AISongInput",
                              {json::field<&S::id>("id"), json::field<&S::file_path>("filePath"),
                               json::field<&S::title>("title", json::kOptional),
                               json::field<&S::artist>("artist", json::kOptional),
                               json::field<&S::album>("album", json::kOptional),
                               json::field<&S::existing_tags>("existingTags", json::kDefaulted),
                               json::field<&S::lyrics>("lyrics", json::kDefaulted),
                               json::field<&S::web_info>("webInfo", json::kDefaulted)});
  return r;
}

const json::Record& AITagInput::json_record() {
  using T = AITagInput;
  // Only description may be left out; groupName and tags carry no such flag.
  static const json::Record r(
      "AITagInput", {json::field<&T::group_name>("groupName"), json::field<&T::tags>("tags"),
                     json::field<&T::description>("description", json::kDefaulted)});
  return r;
}

const json::Record& AIExample::json_record() {
  using E = AIExample;
  static const json::Record r("AIExample", {json::field<&E::title>("title"),
                                            json::field<&E::artist>("artist", json::kOptional),
                                            json::field<&E::tags>("tags")});
  return r;
}

const json::Record& AIRequest::json_record() {
  using R = AIRequest;
  // A request without examples reads as one with an empty list, whereas songs and tags have no
  // such default.
  static const json::Record r("AIRequest",
                              {json::field<&R::songs>("songs"), json::field<&R::tags>("tags"),
                               json::field<&R::examples>("examples", json::kDefaulted)});
  return r;
}

const json::Record& AITranslateLyricRequest::json_record() {
  using T = AITranslateLyricRequest;
  // The page's keys are in camel case; ai_translate_body writes the same two texts under snake
  // case keys.
  static const json::Record r("AITranslateLyricRequest",
                              {json::field<&T::lyric_text>("lyricText"),
                               json::field<&T::target_language>("targetLanguage")});
  return r;
}

Result<AISongInput> AISongInput::deserialize(const nlohmann::json& value) {
  return json::read_value<AISongInput>(value);
}
Result<AITagInput> AITagInput::deserialize(const nlohmann::json& value) {
  return json::read_value<AITagInput>(value);
}
Result<AIExample> AIExample::deserialize(const nlohmann::json& value) {
  return json::read_value<AIExample>(value);
}
Result<AIRequest> AIRequest::deserialize(const nlohmann::json& value) {
  return json::read_value<AIRequest>(value);
}
Result<AITranslateLyricRequest> AITranslateLyricRequest::deserialize(const nlohmann::json& value) {
  return json::read_value<AITranslateLyricRequest>(value);
}

nlohmann::json ai_tagging_body(const AIRequest& request) {
  // nlohmann::json objects keep their keys sorted, so the written text is sorted at every depth.
  nlohmann::json songs = nlohmann::json::array();
  for (const AISongInput& s : request.songs) {
    // nlohmann::json takes a braced list of pairs that each start with a string as an object, so
    // this appends one object per song and not an array of arrays.
    songs.push_back({{"id", s.id},
                     {"filePath", s.file_path},
                     {"title", optional_text(s.title)},
                     {"artist", optional_text(s.artist)},
                     {"album", optional_text(s.album)},
                     {"existingTags", s.existing_tags},
                     {"lyrics", optional_text(s.lyrics)},
                     {"webInfo", optional_text(s.web_info)}});
  }
  // Made an array at once so that a request without tags is written as []; a json value left at
  // its default would be null.
  nlohmann::json tags = nlohmann::json::array();
  for (const AITagInput& t : request.tags) {
    tags.push_back({{"groupName", t.group_name},
                    {"tags", t.tags},
                    {"description", optional_text(t.description)}});
  }
  nlohmann::json examples = nlohmann::json::array();
  for (const AIExample& e : request.examples) {
    // Starting from an explicit object makes an example without groups give {} and not null. A
    // group "Mood" with the one name "calm" gives {"Mood":["calm"]}.
    nlohmann::json groups = nlohmann::json::object();
    for (const auto& [group, names] : e.tags) groups[group] = names;
    examples.push_back(
        {{"title", e.title}, {"artist", optional_text(e.artist)}, {"tags", std::move(groups)}});
  }
  nlohmann::json body = nlohmann::json::object();
  // The arrays are moved in, not copied, and must not be used after this.
  body["songs"] = std::move(songs);
  body["tags"] = std::move(tags);
  body["examples"] = std::move(examples);
  return body;
}

nlohmann::json ai_translate_body(const AITranslateLyricRequest& request) {
  nlohmann::json body = nlohmann::json::object();
  body["lyric_text"] = request.lyric_text;
  body["target_language"] = request.target_language;
  return body;
}

}  // namespace vedided::ai
