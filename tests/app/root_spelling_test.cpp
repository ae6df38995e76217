// One library, its root spelled five ways (canonical, through a link, with "//", with "./", with a
// trailing slash): after a scan from that text, every command that returns or stores a record
// gives the file the relPath and id of the library's own record and an absPath spelled from the
// same root text, so the page finds its row by id and library.json keeps one spelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/command_tables.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_cache.h"
#include "library/track_identity.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Spelling {
  const char* label;
  std::string (*of)(const fs::path& base);  // the root's text below the canonical `base`
};

const Spelling kSpellings[] = {
    {"canonical", [](const fs::path& b) { return (b / "real" / "lib").string(); }},
    {"link", [](const fs::path& b) { return (b / "link" / "lib").string(); }},
    {"double_slash", [](const fs::path& b) { return b.string() + "//real//lib"; }},
    {"dot", [](const fs::path& b) { return b.string() + "/./real/lib"; }},
    {"trailing_slash", [](const fs::path& b) { return b.string() + "/real/lib/"; }},
};

class RootSpelling : public ::testing::TestWithParam<Spelling> {
 protected:
  void SetUp() override {
    const fs::path lib = base / "real" / "lib";
    fs::create_directories(lib / "sub");
    fs::create_directories(lib / "other");
    fs::create_directories(library::data_dir_path(lib));
    fs::create_directory_symlink(base / "real", base / "link");
    const fs::path tagged = fs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3";
    fs::copy_file(tagged, lib / "a.mp3");
    fs::copy_file(tagged, lib / "sub" / "b.mp3");
    fs::copy_file(tagged, lib / "c.mp3");
    test_support::put(lib / "a.lrc", "[00:01.00]line\n");
    cache_file = library::library_cache_path(lib);
    root_text = GetParam().of(base);
  }

  // relPath -> record of the library's cache as it stands.
  std::map<std::string, library::TrackV2> stored() const {
    auto read = test_support::read_library_cache(cache_file.parent_path().parent_path());
    EXPECT_TRUE(read.ok() && read->has_value());
    std::map<std::string, library::TrackV2> out;
    if (read.ok() && read->has_value()) {
      for (const auto& t : (*read)->tracks) out[t.rel_path] = t;
    }
    return out;
  }

  json call_ok(const std::string& name, json args) {
    const std::string reply = fx.reply_text(name, std::move(args));
    EXPECT_FALSE(reply.starts_with("ERR:")) << name << ": " << reply;
    return reply.starts_with("ERR:") ? json() : json::parse(reply);
  }

  // The reply's record names the same file as the library's record at `rel`, spelled alike.
  void expect_library_record(const json& reply, const std::string& rel) {
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    EXPECT_EQ(reply.value("relPath", ""), rel);
    EXPECT_EQ(reply.value("id", ""), library::track_id_from_rel_path(rel));
    EXPECT_EQ(reply.value("absPath", ""), abs_of(rel));
  }

  // Every stored record is spelled from the root text the scan was given.
  void expect_one_spelling() {
    for (const auto& [rel, t] : stored()) {
      EXPECT_EQ(t.abs_path, abs_of(rel)) << rel;
      EXPECT_EQ(t.id, library::track_id_from_rel_path(rel)) << rel;
    }
  }

  std::string abs_of(const std::string& rel) const { return scan_prefix + rel; }

  test_support::TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  fs::path cache_file;
  std::string root_text;
  std::string scan_prefix;  // what the scan put before each relPath
  shell::testing::DispatchFixture fx{all_command_tables()};
};

TEST_P(RootSpelling, EveryCommandKeepsTheLibrarysRecordAndSpelling) {
  const json scanned = call_ok("scan_library_v2_command", {{"libraryRoot", root_text}});
  ASSERT_EQ(scanned["tracks"].size(), 3u) << scanned.dump();
  {
    const auto records = stored();
    ASSERT_TRUE(records.count("a.mp3") && records.count("sub/b.mp3")) << scanned.dump();
    const std::string& abs = records.at("a.mp3").abs_path;
    ASSERT_TRUE(abs.ends_with("a.mp3")) << abs;
    scan_prefix = abs.substr(0, abs.size() - std::string("a.mp3").size());
    ASSERT_EQ(records.at("sub/b.mp3").abs_path, abs_of("sub/b.mp3"));
  }

  // Single edit, then the batch edit (which stores nothing) over the scan's paths.
  expect_library_record(
      call_ok("update_track_metadata", {{"absPath", abs_of("a.mp3")}, {"title", "One"}}), "a.mp3");
  expect_one_spelling();
  const json batch =
      call_ok("batch_update_metadata",
              {{"absPaths", {abs_of("a.mp3"), abs_of("sub/b.mp3")}}, {"artist", "Both"}});
  ASSERT_EQ(batch.size(), 2u) << batch.dump();
  expect_library_record(batch[0], "a.mp3");
  expect_library_record(batch[1], "sub/b.mp3");

  // A rename by the single edit, a batch rename and a move: each reply and stored record in the
  // new place, spelled alike.
  expect_library_record(
      call_ok("update_track_metadata", {{"absPath", abs_of("a.mp3")}, {"fileName", "a2"}}),
      "a2.mp3");
  expect_one_spelling();
  const json renamed =
      call_ok("batch_rename_tracks",
              {{"items", {{{"absPath", abs_of("sub/b.mp3")}, {"targetName", "b2"}}}}});
  ASSERT_EQ(renamed.size(), 1u) << renamed.dump();
  EXPECT_TRUE(renamed[0].value("success", false)) << renamed.dump();
  expect_library_record(renamed[0]["track"], "sub/b2.mp3");
  expect_one_spelling();
  expect_library_record(call_ok("move_track_to_directory",
                                {{"absPath", abs_of("a2.mp3")}, {"targetDir", abs_of("other")}}),
                        "other/a2.mp3");

  const auto records = stored();
  EXPECT_EQ(records.size(), 3u);
  EXPECT_TRUE(records.count("other/a2.mp3") && records.count("sub/b2.mp3") &&
              records.count("c.mp3"));
  expect_one_spelling();
}

INSTANTIATE_TEST_SUITE_P(Spellings, RootSpelling, ::testing::ValuesIn(kSpellings),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vedided::app
