/*
 * Feeds the same JSON to both readers, read_text on the text and read_value on the value parsed
 * from it, and checks that they give equal records or equal messages. A parameterised suite covers
 * the agreement; the plain tests after it pin behaviour of the in-memory reader, such as the order
 * in which it meets members.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"
#include "json/sample_record.h"

namespace vedided::json {
namespace {

using testing::Inner;
using testing::kMinimal;
using testing::Sample;

std::string strip_position(const std::string& e) {
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

// Documents with one fault each (or none): the in-memory reader must decide as the text reader
// does.
class ValueParity : public ::testing::TestWithParam<const char*> {};

TEST_P(ValueParity, SameDecisionAndText) {
  const std::string text = GetParam();
  auto from_text = read_text<Sample>(text);
  // The parse result is dereferenced unchecked, so a document added to the list must be
  // well-formed JSON.
  auto from_value = read_value<Sample>(*parse_value(text));
  // A mismatch has to end the test here: the lines below test only from_text and then use
  // from_value as if it had gone the same way.
  ASSERT_EQ(from_value.ok(), from_text.ok())
      << text << "\n text: " << (from_text.ok() ? "ok" : from_text.error())
      << "\n value: " << (from_value.ok() ? "ok" : from_value.error());
  if (from_text.ok()) {
    EXPECT_EQ(*from_value, *from_text);
  } else {
    EXPECT_EQ(from_value.error(), strip_position(from_text.error()));
  }
}

// The list doesn't say which documents are accepted, only that both readers agree. Array forms
// give Sample's fields by position: 15 elements fill it, 11 stop after "items", 10 stop just
// before it.
INSTANTIATE_TEST_SUITE_P(
    Json, ValueParity,
    ::testing::Values(
        kMinimal, "{}", "null", "[]", "7", R"({"id":"a"})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"enabled":null})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"title":null,"duration":null,"extra":null})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":["n"],"items":[["m",null,true]],"labels":["x"],"groups":{"g":["a"]},"stories":{"s":"t"},"extra":[1,{"b":2.5}]})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":[],"items":[]})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[{}]})",
        R"({"id":"a","count":1.0,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[]})",
        R"({"id":"a","count":1,"size":-2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[]})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"groups":{"g":[7]}})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"groups":[]})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"stories":{"s":null}})",
        R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},"items":[],"unknown":{"deep":[[[{"x":1}]]]}})",
        R"(["a",null,1,2,-3,4,5,null,true,["n"],[]])",
        R"(["a",null,1,2,-3,4,5,null,true,["n"],[],[],{},{},null])",
        R"(["a",null,1,2,-3,4,5,null])", R"(["a","t",1,2,-3,4,5,1.5,false,{"name":"n"}])"));

// Inner has three fields, so the text reader stops at the fourth element, the 1 in column 16. The
// in-memory reader reports the array's full size, 5, so this input can't join the parity list.
TEST(JsonReadValue, ArrayTooLongCountsTheWholeArray) {
  const char* text = R"(["x",null,true,1,2])";
  EXPECT_EQ(read_text<Inner>(text).error(), "trailing characters at line 1 column 16");
  EXPECT_EQ(read_value<Inner>(nlohmann::json::parse(text)).error(),
            "invalid length 5, expected fewer elements in array");
}

TEST(JsonReadValue, MembersAreTakenInKeyOrder) {
  // In memory the members are sorted, so "aaa" (bad) is met before "name" is found missing, and a
  // bad "items" before a bad "count".
  auto r = read_value<Inner>(nlohmann::json{{"on", "yes"}, {"aaa", 1}});
  // "aaa" is no field of Inner and gives no error; the message comes from "on", ahead of the
  // missing "name".
  EXPECT_EQ(r.error(), "invalid type: string \"yes\", expected a boolean");
  auto s = read_value<Sample>(nlohmann::json{{"count", -1}, {"items", 1}});
  // "count" sorts before "items", so -1 is the value reported.
  EXPECT_EQ(s.error(), "invalid value: integer `-1`, expected u32");
}

TEST(JsonReadValue, NullRecordAndAnyValue) {
  EXPECT_EQ(read_value<Inner>(nlohmann::json()).error(),
            "invalid type: null, expected struct Inner");
  const nlohmann::json v = nlohmann::json::parse(R"({"a":[1,-1,0.5,"x",{"b":null}],"c":true})");
  auto any = read_value<nlohmann::json>(v);
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(*any, v);
}

}  // namespace
}  // namespace vedided::json
