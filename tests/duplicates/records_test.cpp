/*
 * Pins down the group id and the JSON text of the duplicate records. The id tests compare against
 * a SHA-256 of the expected joined text, so both sorting and separator are covered. The JSON tests
 * compare whole strings, so a change in field order, names or number format fails them.
 */
#include "duplicates/duplicate_records.h"

#include <gtest/gtest.h>

#include "common/digest.h"
#include "common/json/json.h"
#include "test_support/digest.h"

namespace vedided::duplicates {
namespace {

TEST(DuplicateGroupId, SortedPathsJoinedAndHashed) {
  using Paths = std::vector<std::string_view>;
  EXPECT_EQ(duplicate_group_id(Paths{"b", "a"}), test_support::sha256_hex("a|b"));
  EXPECT_EQ(duplicate_group_id(Paths{"a", "b"}), test_support::sha256_hex("a|b"));
  // Byte order: a prefix first, capitals before small letters, bytes above 0x7F last.
  EXPECT_EQ(duplicate_group_id(Paths{"\xC3\xA9", "ab", "a", "B"}),
            test_support::sha256_hex("B|a|ab|\xC3\xA9"));
  // Paths that differ in letter case alone are different files here, so the ids must differ.
  EXPECT_NE(duplicate_group_id(Paths{"/m/A.mp3", "/m/b.mp3"}),
            duplicate_group_id(Paths{"/m/a.mp3", "/m/b.mp3"}));
  EXPECT_NE(duplicate_group_id(Paths{"/m/a", "/m/b"}),
            duplicate_group_id(Paths{"/m/a", "/m/b", "/m/c"}));
  EXPECT_EQ(duplicate_group_id(Paths{"x"}).size(), 64u);
}

TEST(DuplicateRecordsJson, EmptyResult) {
  EXPECT_EQ(json::write_text(DuplicateCheckResult{}),
            R"({"certainGroups":[],"possibleGroups":[]})");
}

TEST(DuplicateRecordsJson, GroupFieldsInOrderWithNullSimilarities) {
  DuplicateGroup g;
  g.group_id = "id";
  g.dup_type = DuplicateType::kPossible;
  g.reason = DuplicateReason::kFingerprintSimilar;
  g.similarity = 0.95;
  g.best_quality_index = 1;
  g.file_relations = FileRelations{
      {1, {{0, DuplicateReason::kFingerprintSimilar, 1.0}, {2, DuplicateReason::kMetadata, {}}}}};
  // The map key 1 becomes the JSON string "1", and a whole similarity is written as 1.0, not 1.
  EXPECT_EQ(
      json::write_text(g),
      R"({"groupId":"id","dupType":"possible","reason":"fingerprintSimilar","similarity":0.95,)"
      R"("tracks":[],"bestQualityIndex":1,"fileRelations":{"1":[)"
      R"({"otherFileIndex":0,"reason":"fingerprintSimilar","similarity":1.0},)"
      R"({"otherFileIndex":2,"reason":"metadata","similarity":null}]}})");
  // The two empty optionals are written differently: a missing similarity stays as null, while
  // missing file relations drop their key altogether.
  g.dup_type = DuplicateType::kCertain;
  g.reason = DuplicateReason::kAcoustId;
  g.similarity.reset();
  g.file_relations.reset();
  EXPECT_EQ(json::write_text(g),
            R"({"groupId":"id","dupType":"certain","reason":"acoustId","similarity":null,)"
            R"("tracks":[],"bestQualityIndex":1})");
}

TEST(DuplicateRecordsJson, AcoustIdGroup) {
  AcoustIdGroup g{"aa", {}, 0};
  EXPECT_EQ(json::write_text(g), R"({"acoustId":"aa","tracks":[],"bestQualityIndex":0})");
}

}  // namespace
}  // namespace vedided::duplicates
