// The duplicate check end to end through the dispatcher: a library folder with one recording as
// MP3, FLAC and WAV under different tags whose titles and artists compare equal, a byte-identical
// copy of the WAV and an unrelated track, scanned by the real scan and checked with the real
// acoustic fingerprint.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "duplicates/commands.h"
#include "scan/commands.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;
using json = nlohmann::json;

const stdfs::path kRecording = stdfs::path(VEDIDED_FIXTURES_DIR) / "duplicates" / "recording";

std::vector<shell::CommandDescriptor> scan_and_duplicate_commands() {
  std::vector<shell::CommandDescriptor> all = scan::commands();
  for (shell::CommandDescriptor& d : commands()) all.push_back(std::move(d));
  return all;
}

class DuplicateCheckEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::copy(kRecording, root_, stdfs::copy_options::recursive);
    stdfs::copy_file(root_ / "c.wav", root_ / "d.wav");
    const std::string scanned = fx_.reply_text("scan_library_v2_command", {{"libraryRoot", root_}});
    ASSERT_FALSE(scanned.starts_with("ERR:")) << scanned;
  }
  json call(const char* name, json args = json::object()) {
    const std::string reply = fx_.reply_text(name, std::move(args));
    EXPECT_FALSE(reply.starts_with("ERR:")) << reply;
    return json::parse(reply, nullptr, false);
  }
  std::string path(const char* name) const { return (root_ / name).string(); }
  stdfs::path data(const char* name) const { return root_ / "_data" / name; }
  std::vector<json> check_events() {
    std::vector<json> out;
    for (const auto& e : fx_.host().recorded_events()) {
      if (e.name == "duplicate_check_progress") out.push_back(e.payload);
    }
    return out;
  }

  test_support::LogCapture log_;
  test_support::TempDir tmp_;
  stdfs::path root_ = tmp_.path() / "library";
  shell::testing::DispatchFixture fx_{scan_and_duplicate_commands()};
};

json relation(int other, const char* reason) {
  return {{"otherFileIndex", other}, {"reason", reason}, {"similarity", nullptr}};
}

TEST_F(DuplicateCheckEndToEnd, FindsTheRecordingAndSavesItsFingerprints) {
  const json r = call("find_all_duplicates_with_progress");
  EXPECT_EQ(r["certainGroups"], json::array());
  ASSERT_EQ(r["possibleGroups"].size(), 1u);
  const json& g = r["possibleGroups"][0];
  std::vector<std::string> members;
  for (const json& t : g["tracks"]) members.push_back(t["absPath"]);
  EXPECT_EQ(members, (std::vector<std::string>{path("a.mp3"), path("b.flac"), path("c.wav"),
                                               path("d.wav")}));
  EXPECT_EQ(g["dupType"], "possible");
  EXPECT_EQ(g["reason"], "metadata");
  EXPECT_TRUE(g["similarity"].is_null());
  // The WAVs outrank the smaller FLAC; of the two equal WAVs the later is kept.
  EXPECT_EQ(g["bestQualityIndex"], 3);
  // The copies share their hash; the others relate by their song (FLAC and WAV decode to the same
  // samples, but the fingerprint picks its samples per decoded block, so their ids differ).
  EXPECT_EQ(
      g["fileRelations"],
      json({{"0", {relation(1, "metadata"), relation(2, "metadata"), relation(3, "metadata")}},
            {"1", {relation(0, "metadata"), relation(2, "metadata"), relation(3, "metadata")}},
            {"2", {relation(0, "metadata"), relation(1, "metadata"), relation(3, "fileHash")}},
            {"3", {relation(0, "metadata"), relation(1, "metadata"), relation(2, "fileHash")}}}));

  std::vector<std::string> messages;
  for (const json& e : check_events()) messages.push_back(e["message"]);
  ASSERT_EQ(messages.size(), 1u + 1 + 1 + 1 + 4 + 2 + 1 + 1);
  EXPECT_THAT(messages[3], ::testing::StartsWith("正在计算 4 个文件的声纹(使用 "));
  EXPECT_THAT(messages[3], ::testing::EndsWith(" 线程)..."));
  EXPECT_EQ(messages[8], "正在保存 4 个新计算的声纹数据...");
  EXPECT_EQ(messages[9], "已保存 4 个新计算的声纹数据");
  EXPECT_EQ(check_events()[10]["groupId"], g["groupId"]);
  EXPECT_EQ(messages.back(), "检测完成：一定重复 0 组，可能重复 1 组");

  // The copies share one cache entry; library.json now carries the acoustic-id index.
  const json prints = json::parse(slurp(data("fingerprints.json")));
  EXPECT_EQ(prints["fingerprints"].size(), 3u);
  const json lib = json::parse(slurp(data("library.json")));
  ASSERT_TRUE(lib.contains("acoustIndex"));
  EXPECT_EQ(lib["tracks"].size(), 5u);

  // A second run finds every fingerprint cached: the same reply, nothing written.
  const std::string before = slurp(data("library.json"));
  EXPECT_EQ(call("find_all_duplicates_with_progress"), r);
  EXPECT_EQ(slurp(data("library.json")), before);
  EXPECT_THAT(log_.lines(), ::testing::Contains("已有声纹，跳过计算: " + path("a.mp3")));
}

TEST_F(DuplicateCheckEndToEnd, AnIgnoredGroupLeavesTheCheckUntilUnignored) {
  const json all = call("find_all_duplicates_with_progress");
  ASSERT_EQ(all["possibleGroups"].size(), 1u);
  const json& g = all["possibleGroups"][0];
  std::vector<std::string> members;
  for (const json& t : g["tracks"]) members.push_back(t["absPath"]);
  EXPECT_TRUE(call("ignore_duplicate_group",
                   {{"groupId", g["groupId"]}, {"reason", g["reason"]}, {"filePaths", members}})
                  .is_null());
  EXPECT_EQ(call("find_all_duplicates_with_progress"),
            json({{"certainGroups", json::array()}, {"possibleGroups", json::array()}}));
  EXPECT_TRUE(call("unignore_duplicate_group", {{"groupId", g["groupId"]}}).is_null());
  EXPECT_EQ(call("find_all_duplicates_with_progress"), all);
}

TEST_F(DuplicateCheckEndToEnd, SimilarityAndReportOfTheScannedLibrary) {
  EXPECT_EQ(call("calculate_duplicate_group_similarity",
                 {{"filePaths", {path("d.wav"), path("none.mp3"), path("c.wav")}}}),
            json({{"0", {relation(1, "fileHash")}}, {"1", {relation(0, "fileHash")}}}));
  EXPECT_EQ(call("test_duplicate_detection"), "检测完成：一定重复 0 组，可能重复 1 组");
  EXPECT_THAT(log_.lines(), ::testing::Contains("  [歌曲信息相同] 4 个文件"));
}

}  // namespace
}  // namespace vedided::duplicates
