// Reading the tag-state records from text and from in-memory values: what each accepts, what it
// refuses and with which words; both readers must decide alike.
#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"
#include "library/tag_state/library_state.h"
#include "library/tag_state/tag_records.h"

namespace vedided::library {
namespace {

// Names the record type a row is read as. The rows share one parameter type, while the readers are
// templates, so the type has to be picked at run time.
enum class Kind { kTag, kGroup, kRule, kCondition, kAction, kState };

struct Case {
  const char* name;
  Kind kind;
  const char* text;
  const char* error;  // nullptr: reads; else the value reader's text (no position)
};

// Reads the same text twice: first directly, then through an in-memory value. nlohmann's parse
// throws on malformed JSON, so a row must hold well-formed text. It also keeps one value per key,
// so repeated keys cannot be compared this way and have their own test below.
template <class T>
std::pair<Result<T>, Result<T>> read_both(const std::string& text) {
  return {json::read_text<T>(text), json::read_value<T>(nlohmann::json::parse(text))};
}

std::string strip_position(const std::string& e) {
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

template <class T>
void check(const Case& c) {
  auto [from_text, from_value] = read_both<T>(c.text);
  // The ASSERTs come first because taking the value of a failed result, or the error of a good
  // one, would make the later comparison meaningless. A failed ASSERT leaves only this function,
  // which is enough since the caller does nothing after it.
  if (c.error == nullptr) {
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(*from_text, *from_value);
  } else {
    ASSERT_FALSE(from_text.ok());
    ASSERT_FALSE(from_value.ok());
    // The value reader's error is compared whole, so it must not carry a position; only the text
    // reader's error is stripped.
    EXPECT_EQ(from_value.error(), c.error);
    EXPECT_EQ(strip_position(from_text.error()), c.error) << from_text.error();
  }
}

class RecordReading : public ::testing::TestWithParam<Case> {};

TEST_P(RecordReading, AcceptsAndRefusesAlikeFromTextAndValue) {
  const Case& c = GetParam();
  // A new Kind needs a case here; without one its rows would reach the end of the switch and pass
  // without checking anything.
  switch (c.kind) {
    case Kind::kTag:
      return check<Tag>(c);
    case Kind::kGroup:
      return check<TagGroup>(c);
    case Kind::kRule:
      return check<AutoTagRule>(c);
    case Kind::kCondition:
      return check<RuleCondition>(c);
    case Kind::kAction:
      return check<RuleAction>(c);
    case Kind::kState:
      return check<LibraryStateV2>(c);
  }
}

// The one rule text with every required key present. The failing rule rows below each spell out
// their own variant.
constexpr const char* kRule =
    R"({"id":"r","name":"n","enabled":true,"order":1,"conditions":[],"conditionLogic":"and",)"
    R"("actions":[],"createdAt":1700000000000,"updatedAt":1700000000001})";

// Some rows depend on detail. A record may be an array read by position: three elements suffice
// for Tag because the last, `color`, may be absent, but two leave out `name`. 1e3 is a whole
// number yet counts as floating point, so it is refused as `1000.0`. 9223372036854775808 is one
// above the largest i64. With several keys missing, the first in declaration order is named.
// `{"tagGroups":5}` also lacks `version`, but the wrong type is met while reading, before missing
// keys are looked for.
const Case kCases[] = {
    {"TagMinimal", Kind::kTag, R"({"id":"t","groupId":"g","name":"n"})", nullptr},
    {"TagColorNull", Kind::kTag, R"({"id":"t","groupId":"g","name":"n","color":null})", nullptr},
    {"TagOtherCaseKey", Kind::kTag, R"({"id":"t","groupid":"g","name":"n"})",
     "missing field `groupId`"},
    {"TagAsArray", Kind::kTag, R"(["t","g","n"])", nullptr},
    {"TagArrayTooShort", Kind::kTag, R"(["t","g"])",
     "invalid length 2, expected struct Tag with 4 elements"},
    {"TagNotObject", Kind::kTag, R"("t")", "invalid type: string \"t\", expected struct Tag"},
    {"GroupWithoutAiKeys", Kind::kGroup,
     R"({"id":"g","name":"G","order":-5,"color":"#fff","tags":[]})", nullptr},
    {"GroupColorNull", Kind::kGroup, R"({"id":"g","name":"G","order":0,"color":null,"tags":[]})",
     "invalid type: null, expected a string"},
    {"GroupAiEnabledNull", Kind::kGroup,
     R"({"id":"g","name":"G","order":0,"color":"","tags":[],"aiEnabled":null})",
     "invalid type: null, expected a boolean"},
    {"GroupAiDescriptionNull", Kind::kGroup,
     R"({"id":"g","name":"G","order":0,"color":"","tags":[],"aiDescription":null})", nullptr},
    {"GroupOrderFraction", Kind::kGroup,
     R"({"id":"g","name":"G","order":1.5,"color":"","tags":[]})",
     "invalid type: floating point `1.5`, expected i64"},
    {"GroupOrderExponent", Kind::kGroup,
     R"({"id":"g","name":"G","order":1e3,"color":"","tags":[]})",
     "invalid type: floating point `1000.0`, expected i64"},
    {"GroupOrderTooLarge", Kind::kGroup,
     R"({"id":"g","name":"G","order":9223372036854775808,"color":"","tags":[]})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"GroupOrderString", Kind::kGroup, R"({"id":"g","name":"G","order":"1","color":"","tags":[]})",
     "invalid type: string \"1\", expected i64"},
    {"GroupBadTagFailsGroup", Kind::kGroup,
     R"({"id":"g","name":"G","order":0,"color":"","tags":[{"id":"t","name":"n"}]})",
     "missing field `groupId`"},
    {"RuleComplete", Kind::kRule, kRule, nullptr},
    {"RuleWithoutUpdatedAt", Kind::kRule,
     R"({"id":"r","name":"n","enabled":true,"order":1,"conditions":[],"conditionLogic":"and",)"
     R"("actions":[],"createdAt":1})",
     "missing field `updatedAt`"},
    {"RuleSeveralMissingNamesFirst", Kind::kRule, R"({"id":"r","order":1,"createdAt":1})",
     "missing field `name`"},
    {"RuleOrderFloatOne", Kind::kRule,
     R"({"id":"r","name":"n","enabled":true,"order":1.0,"conditions":[],"conditionLogic":"",)"
     R"("actions":[],"createdAt":1,"updatedAt":1})",
     "invalid type: floating point `1.0`, expected i64"},
    {"RuleEnabledNumber", Kind::kRule,
     R"({"id":"r","name":"n","enabled":1,"order":1,"conditions":[],"conditionLogic":"",)"
     R"("actions":[],"createdAt":1,"updatedAt":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"ConditionValueObject", Kind::kCondition,
     R"({"id":"c","field":"f","operator":"eq","value":{"z":1,"a":[true,"x"]}})", nullptr},
    {"ConditionValueNull", Kind::kCondition,
     R"({"id":"c","field":"f","operator":"eq","value":null})", nullptr},
    {"ConditionCaseSensitiveNull", Kind::kCondition,
     R"({"id":"c","field":"f","operator":"eq","caseSensitive":null})",
     "invalid type: null, expected a boolean"},
    {"ConditionNoOperator", Kind::kCondition, R"({"id":"c","field":"f","op":"eq"})",
     "missing field `operator`"},
    {"ActionEmptyTagIds", Kind::kAction, R"({"type":"add","tagIds":[]})", nullptr},
    {"ActionTagIdNumber", Kind::kAction, R"({"type":"add","tagIds":["a",7]})",
     "invalid type: integer `7`, expected a string"},
    {"ActionNull", Kind::kAction, "null", "invalid type: null, expected struct RuleAction"},
    {"StateMinimal", Kind::kState, R"({"version":2,"tagGroups":[],"audioAssignments":{}})",
     nullptr},
    {"StateEmptyObject", Kind::kState, "{}", "missing field `version`"},
    {"StateOnlyVersion", Kind::kState, R"({"version":2})", "missing field `tagGroups`"},
    {"StateWrongTypeBeforeMissing", Kind::kState, R"({"tagGroups":5})",
     "invalid type: integer `5`, expected a sequence"},
    {"StateStoriesNull", Kind::kState,
     R"({"version":2,"tagGroups":[],"audioAssignments":{},"trackStories":null})",
     "invalid type: null, expected a map"},
    {"StateAssignmentNumber", Kind::kState,
     R"({"version":2,"tagGroups":[],"audioAssignments":{"k":["a",7]}})",
     "invalid type: integer `7`, expected a string"},
    {"StateVersionFraction", Kind::kState,
     R"({"version":2.0,"tagGroups":[],"audioAssignments":{}})",
     "invalid type: floating point `2.0`, expected i64"},
    {"StateNull", Kind::kState, "null", "invalid type: null, expected struct LibraryStateV2"},
    {"StateExtraKey", Kind::kState,
     R"({"version":2,"tagGroups":[],"audioAssignments":{},"pageSize":{"deep":[1]}})", nullptr},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits only; GoogleTest refuses other names.
INSTANTIATE_TEST_SUITE_P(TagState, RecordReading, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through the text reader alone, since an in-memory object has already lost the repeat. Both
// values are equal here, so the refusal rests on the key and not on a conflict between values.
TEST(TagRecords, DuplicateKeyInTextFailsEvenWithEqualValues) {
  auto r = json::read_text<Tag>(R"({"id":"t","groupId":"g","groupId":"g","name":"n"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(strip_position(r.error()), "duplicate field `groupId`");
  auto s = json::read_text<LibraryStateV2>(
      R"({"version":2,"tagGroups":[],"audioAssignments":{},"version":2})");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(strip_position(s.error()), "duplicate field `version`");
}

TEST(TagRecords, DefaultsAndKeptValues) {
  // The keys stand in a different order from the declaration, showing that objects are read by
  // name. `aiEnabled` is left out and becomes false, while `aiDescription` is given as null and
  // becomes an empty optional.
  auto group = json::read_text<TagGroup>(
      R"({"tags":[],"color":"c","order":-5,"name":"G","id":"g","aiDescription":null})");
  ASSERT_TRUE(group.ok()) << group.error();
  EXPECT_EQ(group->order, -5);
  EXPECT_FALSE(group->ai_enabled);
  EXPECT_FALSE(group->ai_description.has_value());

  auto cond = json::read_text<RuleCondition>(
      R"({"id":"c","field":"f","operator":"in","value":[3,"x",{"b":1,"a":2}]})");
  ASSERT_TRUE(cond.ok()) << cond.error();
  ASSERT_TRUE(cond->value.has_value());
  // Objects compare equal whatever order their keys were written in, so `b` before `a` matches `a`
  // before `b`. The array's order still counts.
  EXPECT_EQ(*cond->value, nlohmann::json::parse(R"([3,"x",{"a":2,"b":1}])"));
  EXPECT_FALSE(cond->case_sensitive);
}

// The in-memory value lists keys in byte order; the file text in declaration order, with every
// key written and absent values as null.
TEST(TagRecords, ValueKeysSortedFileKeysDeclared) {
  // The braces fill the fields by position, so a field added or moved in TagGroup or Tag shifts
  // these values and must be followed here.
  TagGroup g{"g", "G", 3, "#fff", {Tag{"t", "g", "n", std::nullopt}}, false, std::nullopt};
  EXPECT_EQ(json::write_value(json::to_value(g)),
            R"({"aiDescription":null,"aiEnabled":false,"color":"#fff","id":"g","name":"G",)"
            R"("order":3,"tags":[{"color":null,"groupId":"g","id":"t","name":"n"}]})");
  EXPECT_EQ(json::write_text(g),
            R"({"id":"g","name":"G","order":3,"color":"#fff","tags":[{"id":"t","groupId":"g",)"
            R"("name":"n","color":null}],"aiEnabled":false,"aiDescription":null})");
  RuleAction a{"add", {"t1"}};
  EXPECT_EQ(json::write_value(json::to_value(a)), R"({"tagIds":["t1"],"type":"add"})");
  // The free-form `value` has no declared order, so its own keys are sorted even in the file text:
  // `z`, `a` is written as `a`, `z`. The outer keys keep the declared order, with `caseSensitive`
  // last.
  RuleCondition c{"c", "f", "eq", nlohmann::json::parse(R"({"z":1,"a":2})"), true};
  EXPECT_EQ(json::write_text(c),
            R"({"id":"c","field":"f","operator":"eq","value":{"a":2,"z":1},"caseSensitive":true})");
}

}  // namespace
}  // namespace vedided::library
