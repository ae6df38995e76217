// The AI service's answers and the results handed to the page. The readers take a whole answer
// body through the strict text reader (one value; errors end with " at line L column C", C in
// bytes; at most 127 levels read, skipped members of any depth); the writers give compact JSON
// in declaration order. Pure, any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"
#include "common/result.h"

namespace vedided::ai {

// Group name to the tag names proposed in it.
using TagMap = std::map<std::string, std::vector<std::string>>;

struct AISongOutputFromWorker {
  std::string id;
  std::string file_path;
  TagMap tags;

  static const json::Record& json_record();
  static Result<AISongOutputFromWorker> deserialize(std::string_view text);
  std::string serialize() const;
};

// The full form of a tagging answer, and the result of both tagging commands.
struct AIResponseFromWorker {
  std::vector<AISongOutputFromWorker> songs;

  static const json::Record& json_record();
  static Result<AIResponseFromWorker> deserialize(std::string_view text);
  std::string serialize() const;
};

struct AISongOutputSimple {
  std::string id;  // a numeric id in its text form (format_song_id_number)
  TagMap tags;

  static const json::Record& json_record();
  static Result<AISongOutputSimple> deserialize(std::string_view text);
};

// The simple form of a tagging answer; only read.
struct AIResponseSimple {
  std::vector<AISongOutputSimple> songs;

  static const json::Record& json_record();
  static Result<AIResponseSimple> deserialize(std::string_view text);
};

struct AITranslateLyricResponse {
  std::string translated_text;

  static const json::Record& json_record();
  static Result<AITranslateLyricResponse> deserialize(std::string_view text);
  std::string serialize() const;
};

// Field readers, for use in record tables. The tag map: an object whose string members give
// one-element lists, arrays their string elements, anything else an empty list (a later repeated
// key wins). The song id: a string as it stands or a number in its text form; anything else fails
// with "id must be number or string" once the value has been read.
extern const json::ValueOps kTagMapOps;
extern const json::ValueOps kSongIdOps;

}  // namespace vedided::ai
