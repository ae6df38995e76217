/*
 * Checks two reports on duplicates: the pairwise relations among a few given paths, and the text
 * report over a whole library. Tests that need a library write its cache under a root and set that
 * root on an AppState before the call. The relation tests pass in a function that makes up
 * fingerprints and compare the serialized reply as text. The report tests compare the returned
 * summary and the exact log lines in order.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "duplicates/check_fixture.h"
#include "duplicates/detection_report.h"
#include "duplicates/group_similarity.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/log_capture.h"

namespace vedided::duplicates {
namespace {

using testing::CheckLibrary;
using ::testing::ElementsAre;
using testing::fake_acoust_id;
using testing::record;

// a1 and a2 share a hash; b1 and b2 a song; c1 and c2 start with one letter, so their fake codes
// agree; bad is the same song as b1 but does not decode.
std::vector<TrackV2> similarity_library() {
  // b1 and b2 differ in hash and in the case of title and artist, so relating them shows that
  // songs are compared without regard to case.
  return {record("/m/a1.mp3", "h"),
          record("/m/a2.mp3", "h"),
          record("/m/b1.mp3", "hb1", "S", "A"),
          record("/m/b2.mp3", "hb2", "s", "a"),
          record("/m/c1.mp3", "hc1"),
          record("/m/c2.mp3", "hc2"),
          record("/m/dbad.mp3", "hd", "S", "A"),
          record("/m/e.mp3", "he")};
}

struct SimilarityCase {
  const char* name;
  std::vector<std::string> paths;
  const char* reply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SimilarityCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SimilarityCase& c, std::ostream* os) { *os << c.name; }

class GroupSimilarity : public ::testing::TestWithParam<SimilarityCase> {
 protected:
  void SetUp() override {
    lib_.write(similarity_library());
    ASSERT_TRUE(state_.library_root.set(lib_.root()).ok());
  }
  CheckLibrary lib_;
  shell::AppState state_;
};

TEST_P(GroupSimilarity, RelatesTheFoundTracks) {
  const SimilarityCase& c = GetParam();
  Result<FileRelations> r = calculate_duplicate_group_similarity(state_, c.paths, fake_acoust_id);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(shell::reply_json_text(*r), c.reply);
}

// Indexes count the distinct tracks found, not the paths given. For a1, none, a2 the missing path
// takes no index, and for a1, a1, a2 the repeat takes none, so a2 is 1 in both and one reply
// serves. The similarity is null because a hash match has no score.
constexpr const char* kHashPair =
    R"({"0":[{"otherFileIndex":1,"reason":"fileHash","similarity":null}],)"
    R"("1":[{"otherFileIndex":0,"reason":"fileHash","similarity":null}]})";

// The case names become part of the test names, so each must be unique and made of letters and
// digits. A relation needs two found tracks: in CaseMatters the path with /M finds nothing, which
// leaves one track and an empty object.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupSimilarity,
    ::testing::Values(
        SimilarityCase{"Empty", {}, "{}"}, SimilarityCase{"One", {"/m/a1.mp3"}, "{}"},
        SimilarityCase{"OneFound", {"/m/a1.mp3", "/m/zz.mp3"}, "{}"},
        SimilarityCase{"HashPair", {"/m/a1.mp3", "/m/a2.mp3"}, kHashPair},
        SimilarityCase{"MiddleMissing", {"/m/a1.mp3", "/m/none.mp3", "/m/a2.mp3"}, kHashPair},
        SimilarityCase{"Repeated", {"/m/a1.mp3", "/m/a1.mp3", "/m/a2.mp3"}, kHashPair},
        SimilarityCase{"CaseMatters", {"/m/a1.mp3", "/M/a2.mp3"}, "{}"},
        SimilarityCase{"Unrelated", {"/m/a1.mp3", "/m/e.mp3"}, "{}"},
        SimilarityCase{
            "Fingerprints",
            {"/m/c1.mp3", "/m/c2.mp3"},
            R"({"0":[{"otherFileIndex":1,"reason":"fingerprintSimilar","similarity":1.0}],)"
            R"("1":[{"otherFileIndex":0,"reason":"fingerprintSimilar","similarity":1.0}]})"},
        // The undecodable file still relates by song, never by fingerprint.
        SimilarityCase{"UndecodableRelatesBySong",
                       {"/m/dbad.mp3", "/m/b1.mp3", "/m/b2.mp3"},
                       R"({"0":[{"otherFileIndex":1,"reason":"metadata","similarity":null},)"
                       R"({"otherFileIndex":2,"reason":"metadata","similarity":null}],)"
                       R"("1":[{"otherFileIndex":0,"reason":"metadata","similarity":null},)"
                       R"({"otherFileIndex":2,"reason":"metadata","similarity":null}],)"
                       R"("2":[{"otherFileIndex":0,"reason":"metadata","similarity":null},)"
                       R"({"otherFileIndex":1,"reason":"metadata","similarity":null}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupSimilarityErrors, RootIsAskedOnlyForTwoPathsAndAMissingCacheIsEmpty) {
  shell::AppState unset;
  // One path cannot form a pair, so the call succeeds without a root; two paths need the cache and
  // so the root, even if neither is in the library.
  EXPECT_TRUE(calculate_duplicate_group_similarity(unset, {"/m/a1.mp3"}, fake_acoust_id).ok());
  Result<FileRelations> r =
      calculate_duplicate_group_similarity(unset, {"/a", "/b"}, fake_acoust_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "library root not set");

  CheckLibrary lib;
  shell::AppState state;
  ASSERT_TRUE(state.library_root.set(lib.root()).ok());
  // No library.json has been written yet, which counts as an empty library and not as a failure.
  Result<FileRelations> none = calculate_duplicate_group_similarity(state, {"/a", "/b"});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  test_support::put(lib.data("library.json"), "[]");
  Result<FileRelations> bad = calculate_duplicate_group_similarity(state, {"/a", "/b"});
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), ::testing::StartsWith("parse cache failed: "));
}

class DetectionReport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(state_.library_root.set(lib_.root()).ok()); }
  CheckLibrary lib_;
  shell::AppState state_;
  test_support::LogCapture log_;
};

TEST_F(DetectionReport, PrintsEveryGroupWithItsLabelAndSimilarity) {
  // A hash pair, a song pair, and a fingerprint pair (cached codes 1 bit apart in 16 of 20).
  std::vector<TrackV2> tracks = {record("/m/a.mp3", "h"),
                                 record("/m/b.flac", "h"),
                                 record("/m/c.mp3", "hc", "S", "A"),
                                 record("/m/d.mp3", "hd", "s", "a"),
                                 record("/m/e.mp3", "he"),
                                 record("/m/f.mp3", "hf")};
  // The ids must match those of the cache entries saved below. They differ from each other, so e
  // and f can only pair up by comparing codes.
  tracks[4].acoust_id = "ie";
  tracks[5].acoust_id = "if";
  lib_.write(tracks);
  std::vector<std::uint32_t> codes(20, 0);
  std::vector<std::uint32_t> other = codes;
  // Twenty codes of 32 bits make 640 bits, and setting the low bit in 16 of them gives the 16
  // mismatches; the last four codes stay equal.
  for (int i = 0; i < 16; ++i) other[i] = 1;
  ASSERT_TRUE(library::save_fingerprint_cache(test_support::open_library(lib_.root()),
                                              {{"he", "ie", codes, 1.0}, {"hf", "if", other, 1.0}})
                  .ok());
  // Drops anything logged while the library was set up, since the lines are matched exactly from
  // the first one.
  log_.clear();
  Result<std::string> summary = test_duplicate_detection(state_);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(*summary, "检测完成：一定重复 1 组，可能重复 2 组");
  // (1 + (640 - 16) / 640) / 2 = 0.9875: 98.8 with one digit.
  EXPECT_THAT(
      log_.lines(),
      ElementsAre("已加载 2 个声纹指纹数据", "", "=== 重复检测结果 ===", "", "【一定重复】共 1 组",
                  "  [文件指纹相同] 2 个文件", "    - /m/a.mp3", "    - /m/b.flac", "",
                  "【可能重复】共 2 组", "  [歌曲信息相同] 2 个文件", "    - /m/c.mp3",
                  "    - /m/d.mp3", "", "  [声纹相似] 2 个文件 (相似度: 98.8%)", "    - /m/e.mp3",
                  "    - /m/f.mp3", ""));
}

TEST_F(DetectionReport, LibraryWithoutDuplicatesAndFailures) {
  lib_.write({record("/m/a.mp3", "h1")});
  Result<std::string> summary = test_duplicate_detection(state_);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(*summary, "检测完成：一定重复 0 组，可能重复 0 组");
  // No fingerprints are cached here, so the line telling how many were loaded is absent; sections
  // without groups follow each other with no blank line.
  EXPECT_THAT(log_.lines(), ElementsAre("", "=== 重复检测结果 ===", "", "【一定重复】共 0 组",
                                        "【可能重复】共 0 组"));
  test_support::put(lib_.data("library.json"), "{");
  EXPECT_THAT(test_duplicate_detection(state_).error(),
              ::testing::StartsWith("parse cache failed: "));
}

TEST(DuplicateReasonLabel, OnePerReason) {
  EXPECT_EQ(duplicate_reason_label(DuplicateReason::kFileHash), "文件指纹相同");
  EXPECT_EQ(duplicate_reason_label(DuplicateReason::kAcoustId), "声纹ID相同");
  EXPECT_EQ(duplicate_reason_label(DuplicateReason::kMetadata), "歌曲信息相同");
  EXPECT_EQ(duplicate_reason_label(DuplicateReason::kFileName), "文件名相同");
  EXPECT_EQ(duplicate_reason_label(DuplicateReason::kFingerprintSimilar), "声纹相似");
}

}  // namespace
}  // namespace vedided::duplicates
