/*
 * Checks fields that are read by a hand-written function instead of the member type's own rule.
 * Song names read_id and read_groups in its record; each function gets the field's whole value as
 * json, and read_text adds the position to an error it returns. Writing doesn't go through these
 * functions.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/json/json.h"

namespace vedided::json {
namespace {

// A field read by its own rule: a number or a string becomes the id text.
Status read_id(const nlohmann::json& v, std::string& out) {
  if (v.is_string()) {
    out = v.get<std::string>();
  } else if (v.is_number_unsigned() || v.is_number_integer()) {
    out = v.dump();
  } else if (v.is_number_float()) {
    // append_double adds to the end, so old content goes first. It is used instead of dump because
    // dump would write 1e16 as "1e+16".
    out.clear();
    append_double(out, v.get<double>());
  } else {
    return make_error("id must be number or string");
  }
  return ok_status();
}

// A lenient map: a string is a one-element list, an array keeps its strings, the rest is empty.
Status read_groups(const nlohmann::json& v, std::map<std::string, std::vector<std::string>>& out) {
  // Refused before out is touched; describe supplies the word for the kind found, such as "null"
  // or "sequence".
  if (!v.is_object()) {
    return make_error("invalid type: " + describe(v) +
                      ", expected a map with string or array values");
  }
  for (const auto& [k, item] : v.items()) {
    // Indexing creates the entry before the value is looked at, so {"x":5} still leaves "x" with
    // an empty list.
    auto& list = out[k];
    if (item.is_string()) {
      list.push_back(item.get<std::string>());
    } else if (item.is_array()) {
      for (const auto& e : item) {
        if (e.is_string()) list.push_back(e.get<std::string>());
      }
    }
  }
  return ok_status();
}

struct Song {
  std::string id;
  std::map<std::string, std::vector<std::string>> tags;

  static const Record& json_record() {
    static const Record r("Song", {
                                      field_via<&Song::id, &read_id>("id"),
                                      field_via<&Song::tags, &read_groups>("tags"),
                                  });
    return r;
  }
};

TEST(JsonReadVia, ConvertsWholeValues) {
  auto r =
      read_text<Song>(R"({"id":12.0,"tags":{"mood":"calm","era":["80s",1,null,"90s"],"x":5}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, "12.0");
  EXPECT_EQ(r->tags.at("mood"), (std::vector<std::string>{"calm"}));
  EXPECT_EQ(r->tags.at("era"), (std::vector<std::string>{"80s", "90s"}));
  EXPECT_TRUE(r->tags.at("x").empty());
  EXPECT_EQ(read_text<Song>(R"({"id":1e16,"tags":{}})")->id, "1e16");
  EXPECT_EQ(read_text<Song>(R"({"id":-7,"tags":{}})")->id, "-7");
  // The writer uses the member's own codec.
  EXPECT_EQ(write_text(*r), R"({"id":"12.0","tags":{"era":["80s","90s"],"mood":["calm"],"x":[]}})");
}

TEST(JsonReadVia, ErrorsStandAfterTheValue) {
  // The whole array is parsed before read_id sees it, so the position is its closing bracket: the
  // value fills columns 7 to 11.
  EXPECT_EQ(read_text<Song>(R"({"id":[1,2],"tags":{}})").error(),
            "id must be number or string at line 1 column 11");
  EXPECT_EQ(read_text<Song>(R"({"id":true,"tags":{}})").error(),
            "id must be number or string at line 1 column 10");
  EXPECT_EQ(read_text<Song>(R"({"id":"a","tags":null})").error(),
            "invalid type: null, expected a map with string or array values at line 1 column 21");
  EXPECT_EQ(read_text<Song>(R"({"id":"a","tags":["x"]})").error(),
            "invalid type: sequence, expected a map with string or array values at line 1 column "
            "22");
  // An in-memory value has no position, so the message stands alone.
  EXPECT_EQ(
      read_value<Song>(nlohmann::json{{"id", nullptr}, {"tags", nlohmann::json::object()}}).error(),
      "id must be number or string");
}

}  // namespace
}  // namespace vedided::json
