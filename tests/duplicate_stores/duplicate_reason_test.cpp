// Duplicate reasons: their strings, both object forms, and the refusal texts.
#include <gtest/gtest.h>

#include <string>

#include "library/duplicate_stores/duplicate_reason.h"

namespace vedided::library {
namespace {

// Takes every reason through both writers and both readers, so a name that is changed on one side
// only is caught. The object form is accepted when reading but not produced when writing.
TEST(DuplicateReason, EachValueRoundTripsThroughItsString) {
  const std::pair<DuplicateReason::Value, const char*> all[] = {
      {DuplicateReason::kFileHash, "fileHash"},
      {DuplicateReason::kAcoustId, "acoustId"},
      {DuplicateReason::kMetadata, "metadata"},
      {DuplicateReason::kFileName, "fileName"},
      {DuplicateReason::kFingerprintSimilar, "fingerprintSimilar"},
  };
  for (const auto& [value, name] : all) {
    // This is JSON text with its quotes, so it can go straight into from_text below, which parses
    // JSON and does not take a bare name.
    const std::string text = json::write_text(DuplicateReason(value));
    EXPECT_EQ(text, "\"" + std::string(name) + "\"");
    EXPECT_EQ(json::to_value(DuplicateReason(value)), name);
    auto from_text = DuplicateReason::from_text(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    EXPECT_EQ(*from_text, value);
    auto from_value = DuplicateReason::from_argument(nlohmann::json(name));
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    EXPECT_EQ(*from_value, value);
    // The one-member object form, as text (white space around it) and as a value.
    auto object = DuplicateReason::from_text(" {\"" + std::string(name) + "\": null} ");
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(*object, value);
  }
}

struct Refusal {
  // JSON text, which must be well formed: the test parses it with nlohmann::json first, and that
  // throws on a syntax error.
  const char* argument;
  const char* error;
};

class DuplicateReasonRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DuplicateReasonRefusal, SameTextFromValueAndFromText) {
  const auto& c = GetParam();
  auto value = DuplicateReason::from_argument(nlohmann::json::parse(c.argument));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), c.error);
  auto text = DuplicateReason::from_text(c.argument);
  ASSERT_FALSE(text.ok());
  // Only the start of the message is compared. Reading from text adds a position to the shared
  // wording, and the column number is left open.
  EXPECT_EQ(text.error().rfind(std::string(c.error) + " at line 1 column ", 0), 0u) << text.error();
  // The dispatcher's argument kind reads through the codec with the same words.
  auto codec = json::read_value<DuplicateReason>(nlohmann::json::parse(c.argument));
  ASSERT_FALSE(codec.ok());
  EXPECT_EQ(codec.error(), c.error);
}

// Starts with the backtick that closes the rejected name, so a message is the opening words, the
// name and this tail. For an empty name that gives two backticks in a row.
constexpr const char* kUnknown =
    "`, expected one of `fileHash`, `acoustId`, `metadata`, `fileName`, `fingerprintSimilar`";

// Refusal keeps bare pointers, so the joined messages live at namespace scope; the c_str() of a
// temporary would dangle by the time the tests run.
const std::string kFileHashCapital = std::string("unknown variant `FileHash") + kUnknown;
const std::string kLower = std::string("unknown variant `filehash") + kUnknown;
const std::string kEmpty = std::string("unknown variant `") + kUnknown;
const std::string kObjectUnknown = std::string("unknown variant `meta") + kUnknown;

// Names are matched with their case. For objects the number of keys, the key's name and its value
// can each cause a refusal: two valid names fail on the count, "metadata" with 1 fails on the
// value, and "meta" with null fails on the name.
INSTANTIATE_TEST_SUITE_P(
    DuplicateStores, DuplicateReasonRefusal,
    ::testing::Values(Refusal{R"("FileHash")", kFileHashCapital.c_str()},
                      Refusal{R"("filehash")", kLower.c_str()}, Refusal{R"("")", kEmpty.c_str()},
                      Refusal{"3", "invalid type: integer `3`, expected string or map"},
                      Refusal{"true", "invalid type: boolean `true`, expected string or map"},
                      Refusal{"null", "invalid type: null, expected string or map"},
                      Refusal{"[\"metadata\"]", "invalid type: sequence, expected string or map"},
                      Refusal{"{}", "invalid value: map, expected map with a single key"},
                      Refusal{R"({"metadata":null,"fileHash":null})",
                              "invalid value: map, expected map with a single key"},
                      Refusal{R"({"metadata":1})", "invalid type: integer `1`, expected unit"},
                      Refusal{R"({"meta":null})", kObjectUnknown.c_str()}));

}  // namespace
}  // namespace vedided::library
