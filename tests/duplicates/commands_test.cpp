/*
 * Sends the duplicate commands by name through a dispatcher and checks the JSON or error text that
 * comes back. Each test works on its own copy of the fixture library, so it can delete, damage or
 * rewrite the files under `_data` and leave the source alone. Replies depend on those files and on
 * the root held in the dispatcher's state; several tests also compare file contents before and
 * after to show that a check writes nothing. The full check forms its groups from the tracks,
 * while the index commands answer from the `acoustIndex` stored in library.json.
 */
#include "duplicates/commands.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "shell/dispatch_fixture.h"
#include "test_support/digest.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/temp_dir.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using ::testing::StartsWith;

const stdfs::path kFixture = stdfs::path(VEDIDED_FIXTURES_DIR) / "duplicates" / "library";
constexpr const char* kEmptyResult = R"({"certainGroups":[],"possibleGroups":[]})";

// The fixture library copied into a temporary folder, with the state's root set to the copy.
class DuplicateCommands : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with an unset root.
  void SetUp() override {
    stdfs::copy(kFixture, root_, stdfs::copy_options::recursive);
    ASSERT_TRUE(fx_.state().library_root.set(root_).ok());
  }
  stdfs::path data(const char* name) const { return root_ / "_data" / name; }
  // For calls that must succeed: an ERR: reply is reported as a failure together with its text.
  // Tests that expect an error use fx_.reply_text directly.
  nlohmann::json call(const char* name, nlohmann::json args = nlohmann::json::object()) {
    const std::string reply = fx_.reply_text(name, std::move(args));
    EXPECT_FALSE(reply.starts_with("ERR:")) << reply;
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing, so
    // the failure reported above stays the visible cause.
    return nlohmann::json::parse(reply, nullptr, false);
  }

  // The order of these members matters: root_ is built from tmp_, and destruction runs backwards,
  // so fx_ is gone before the folder its root points into.
  test_support::TempDir tmp_;
  stdfs::path root_ = tmp_.path() / "library";
  shell::testing::DispatchFixture fx_{commands()};
};

// Needs a group whose tracks each hold a string absPath, because operator[] on a const value must
// not be given a missing key. Keeps the reply's order, which the tests check as well.
std::vector<std::string> member_paths(const nlohmann::json& group) {
  std::vector<std::string> out;
  for (const auto& t : group["tracks"]) out.push_back(t["absPath"]);
  return out;
}

TEST_F(DuplicateCommands, FindAllDuplicatesGroupsTheFixtureLibrary) {
  const std::string before_library = slurp(data("library.json"));
  const std::string before_prints = slurp(data("fingerprints.json"));
  const std::string before_ignored = slurp(data("ignored_duplicates.json"));
  const nlohmann::json r = call("find_all_duplicates");

  // The hash pair /h, /i is ignored; /a, /b share a hash although /a also shares /c's acoustId.
  ASSERT_EQ(r["certainGroups"].size(), 1u);
  const nlohmann::json& hash = r["certainGroups"][0];
  EXPECT_EQ(member_paths(hash), (std::vector<std::string>{"/lib/a.flac", "/lib/b.mp3"}));
  // The id is the SHA-256 of the member paths joined with '|', so a group with other members has
  // another id.
  EXPECT_EQ(hash["groupId"], test_support::sha256_hex("/lib/a.flac|/lib/b.mp3"));
  EXPECT_EQ(hash["dupType"], "certain");
  EXPECT_EQ(hash["reason"], "fileHash");
  EXPECT_TRUE(hash["similarity"].is_null());
  EXPECT_EQ(hash["bestQualityIndex"], 0);
  // Keys are member positions written as strings, and the relation is listed from both sides.
  // Comparing dumped text works because nlohmann::json keeps object keys sorted.
  EXPECT_EQ(hash["fileRelations"].dump(),
            R"({"0":[{"otherFileIndex":1,"reason":"fileHash","similarity":null}],)"
            R"("1":[{"otherFileIndex":0,"reason":"fileHash","similarity":null}]})");

  ASSERT_EQ(r["possibleGroups"].size(), 2u);
  const nlohmann::json& song = r["possibleGroups"][0];
  EXPECT_EQ(member_paths(song), (std::vector<std::string>{"/lib/d.ogg", "/lib/e.wav"}));
  EXPECT_EQ(song["reason"], "metadata");
  EXPECT_EQ(song["bestQualityIndex"], 1);

  // Fingerprints come from the cache; /f takes the cached acoustId and duration, /g keeps its own.
  const nlohmann::json& prints = r["possibleGroups"][1];
  EXPECT_EQ(member_paths(prints), (std::vector<std::string>{"/lib/f.flac", "/lib/g.flac"}));
  EXPECT_EQ(prints["reason"], "fingerprintSimilar");
  // The opener counts as 1.0 in the mean, so one partner at 319/320 = 0.996875 gives 0.9984375.
  // The relation between the two, checked below, keeps the plain 319/320.
  EXPECT_EQ(prints["similarity"], (1.0 + 319.0 / 320) / 2);
  EXPECT_EQ(prints["tracks"][0]["acoustId"], "af1");
  EXPECT_EQ(prints["tracks"][0]["duration"], 30.0);
  EXPECT_EQ(prints["tracks"][1]["acoustId"], "af2");
  EXPECT_EQ(prints["tracks"][1]["duration"], 12.5);
  EXPECT_FALSE(prints["tracks"][0].contains("fingerprint"));
  EXPECT_EQ(prints["fileRelations"]["0"][0]["similarity"], 319.0 / 320);

  // Nothing is written.
  EXPECT_EQ(slurp(data("library.json")), before_library);
  EXPECT_EQ(slurp(data("fingerprints.json")), before_prints);
  EXPECT_EQ(slurp(data("ignored_duplicates.json")), before_ignored);
}

TEST_F(DuplicateCommands, WithoutStoresTheIgnoredGroupReturnsAndNoFingerprintGroupForms) {
  // Two separate losses, neither of which fails the command: without the cache /f and /g have no
  // codes to compare, and an ignore list that does not parse counts as empty.
  stdfs::remove(data("fingerprints.json"));
  put(data("ignored_duplicates.json"), "{broken");
  const nlohmann::json r = call("find_all_duplicates");
  ASSERT_EQ(r["certainGroups"].size(), 2u);
  EXPECT_EQ(member_paths(r["certainGroups"][1]),
            (std::vector<std::string>{"/lib/h.mp3", "/lib/i.mp3"}));
  ASSERT_EQ(r["possibleGroups"].size(), 1u);
  EXPECT_EQ(r["possibleGroups"][0]["reason"], "metadata");
}

TEST_F(DuplicateCommands, IgnoredGroupLeavesTheCheckAndComesBackAfterUnignore) {
  // Start with nothing ignored, so that both hash pairs show and the one to hide can be taken from
  // a real reply.
  stdfs::remove(data("ignored_duplicates.json"));
  const nlohmann::json all = call("find_all_duplicates");
  ASSERT_EQ(all["certainGroups"].size(), 2u);
  const nlohmann::json group = all["certainGroups"][1];
  ASSERT_EQ(member_paths(group), (std::vector<std::string>{"/lib/h.mp3", "/lib/i.mp3"}));

  const nlohmann::json id = {{"groupId", group["groupId"]}};
  // The id, reason and paths go back just as the check reported them; success is a null reply.
  EXPECT_TRUE(call("ignore_duplicate_group", {{"groupId", group["groupId"]},
                                              {"reason", group["reason"]},
                                              {"filePaths", member_paths(group)}})
                  .is_null());
  const nlohmann::json hidden = call("find_all_duplicates");
  ASSERT_EQ(hidden["certainGroups"].size(), 1u);
  // Hiding one group must not disturb the rest: the other hash pair keeps its id, and the possible
  // groups stay equal in full.
  EXPECT_EQ(hidden["certainGroups"][0]["groupId"], all["certainGroups"][0]["groupId"]);
  EXPECT_EQ(hidden["possibleGroups"], all["possibleGroups"]);

  EXPECT_TRUE(call("unignore_duplicate_group", id).is_null());
  EXPECT_EQ(call("find_all_duplicates"), all);
  // Unignoring the last group leaves a store with an empty list; the file itself stays.
  EXPECT_EQ(slurp(data("ignored_duplicates.json")), R"({"version":1,"items":[]})");
}

// The fixture's files do not exist, so the check with progress computes nothing new: its reply is
// the plain check's, and it ends with the complete event.
TEST_F(DuplicateCommands, CheckWithProgressAnswersLikeThePlainCheck) {
  const std::string before = slurp(data("library.json"));
  const nlohmann::json plain = call("find_all_duplicates");
  EXPECT_EQ(call("find_all_duplicates_with_progress"), plain);
  const auto events = fx_.host().recorded_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "duplicate_check_progress");
  // The whole payload is compared, so an added or missing key fails too. Its message counts groups
  // after the ignored ones are dropped: one certain, as /h and /i are hidden, and two possible.
  EXPECT_EQ(events.back().payload,
            nlohmann::json({{"phase", "complete"},
                            {"current", 2},
                            {"total", 2},
                            {"groupId", nullptr},
                            {"message", "检测完成：一定重复 1 组，可能重复 2 组"}}));
  EXPECT_EQ(slurp(data("library.json")), before);
}

TEST_F(DuplicateCommands, MissingOrUnreadableCacheIsAnEmptyAnswer) {
  stdfs::remove(data("library.json"));
  EXPECT_EQ(fx_.reply_text("find_all_duplicates"), kEmptyResult);
  EXPECT_EQ(fx_.reply_text("find_duplicate_tracks"), "[]");
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", "a1"}}), "[]");
  // The 0xFF byte makes the text unreadable, which is answered like a missing file. Readable text
  // that is bad JSON is an error instead, as the next test shows.
  put(data("library.json"), "{\"version\":2,\"lastScan\":0,\"tracks\":[\xff]}");  // not UTF-8
  EXPECT_EQ(fx_.reply_text("find_all_duplicates"), kEmptyResult);
  EXPECT_EQ(fx_.reply_text("find_duplicate_tracks"), "[]");
}

TEST_F(DuplicateCommands, DamagedOrLegacyCacheFailsAllThree) {
  const std::string legacy =
      slurp(stdfs::path(VEDIDED_FIXTURES_DIR) / "library" / "library_legacy.json");
  // The first text has an unclosed object, the second is a library in the legacy form. Both must
  // be reported as parse failures and not pass for an empty library.
  for (const std::string& text :
       {std::string("{\"version\":2,\"lastScan\":0,\"tracks\":[{]}"), legacy}) {
    put(data("library.json"), text);
    EXPECT_THAT(fx_.reply_text("find_all_duplicates"), StartsWith("ERR:parse cache failed: "));
    EXPECT_THAT(fx_.reply_text("find_all_duplicates_with_progress"),
                StartsWith("ERR:parse cache failed: "));
    EXPECT_THAT(fx_.reply_text("find_duplicate_tracks"), StartsWith("ERR:parse cache failed: "));
    EXPECT_THAT(fx_.reply_text("get_track_versions", {{"acoustId", "a1"}}),
                StartsWith("ERR:parse cache failed: "));
  }
  // The legacy text was put last, so the file must still hold it: the failing commands neither
  // convert nor overwrite it.
  EXPECT_EQ(slurp(data("library.json")), legacy);
}

TEST_F(DuplicateCommands, RootErrorsComeFirst) {
  for (const char* name : {"find_all_duplicates", "find_duplicate_tracks",
                           "find_all_duplicates_with_progress", "test_duplicate_detection"}) {
    ASSERT_TRUE(fx_.state().library_root.set(std::nullopt).ok());
    EXPECT_EQ(fx_.reply_text(name), "ERR:library root not set");
  }
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", "a1"}}), "ERR:library root not set");
  // The root is still unset here, yet the missing argument is what gets reported: arguments are
  // checked before the root.
  EXPECT_THAT(fx_.reply_text("get_track_versions"),
              StartsWith("ERR:invalid args `acoustId` for command `get_track_versions`"));
  // Once poisoned, the state error replaces the message about the unset root, so this step has to
  // follow the root checks.
  fx_.state().library_root.poison();
  EXPECT_EQ(fx_.reply_text("find_all_duplicates"), "ERR:state poisoned");
}

TEST_F(DuplicateCommands, IndexQuestionsUseTheStoredIndex) {
  // a1 lists /a (flac, 100), /b (mp3 320, 90), /g (flac, 100): the later of the two best scores.
  // a4 lists 3 and 99 in a library of nine: one track, no group.
  const nlohmann::json groups = call("find_duplicate_tracks");
  // Members follow the index and not the tracks' own ids: /g is listed under a1 here, while the
  // full check reports af2 for it.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["acoustId"], "a1");
  EXPECT_EQ(member_paths(groups[0]),
            (std::vector<std::string>{"/lib/a.flac", "/lib/b.mp3", "/lib/g.flac"}));
  EXPECT_EQ(groups[0]["bestQualityIndex"], 2);

  // Positions count from zero, so 3 is the fourth track, /d; 99 lies past the end and is skipped
  // without an error. One track is a full answer here, though it is too few for a group above.
  const nlohmann::json versions = call("get_track_versions", {{"acoustId", "a4"}});
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]["absPath"], "/lib/d.ogg");
  // Ids match by exact case, and an id that finds nothing gives an empty list, not an error.
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", "A1"}}), "[]");
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", ""}}), "[]");
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", "a8"}}), "[]");  // not indexed
}

TEST_F(DuplicateCommands, WithoutIndexTheIndexQuestionsFindNothing) {
  // Takes out the index and keeps the tracks: the commands do not rebuild it from the tracks' ids,
  // so a1 finds nothing.
  nlohmann::json lib = nlohmann::json::parse(slurp(data("library.json")));
  lib.erase("acoustIndex");
  put(data("library.json"), lib.dump());
  EXPECT_EQ(fx_.reply_text("find_duplicate_tracks"), "[]");
  EXPECT_EQ(fx_.reply_text("get_track_versions", {{"acoustId", "a1"}}), "[]");
}

}  // namespace
}  // namespace vedided::duplicates
