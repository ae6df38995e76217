/*
 * Sends commands with JSON arguments through the dispatcher and compares the reply text, so
 * argument conversion, the command and the form of its reply are tested together. A reply of
 * `null` stands for no value, and a failure starts with `ERR:`. Settings go to a temporary config
 * folder and caches to the library folder named in the call; some tests also look at the shared
 * state or at the files a command leaves behind.
 */
#include "library/commands.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/data_dir.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;
using ::testing::StartsWith;

// The commands through the dispatcher, with the data folder in a temporary XDG_CONFIG_HOME.
class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // fx_ and the other members are already built when this runs, so the variable must be set
    // here, before the first command is sent. The old value is copied because setenv may
    // invalidate the pointer from getenv.
    const char* old = ::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) saved_xdg_ = old;
    ::setenv("XDG_CONFIG_HOME", tmp_.path().c_str(), 1);
    // The path is relative to the working directory. A failure here skips the test body, but
    // TearDown still runs and restores the variable.
    ASSERT_FALSE(stdfs::exists("portable"));
    stdfs::create_directories(music_);
  }
  void TearDown() override {
    if (saved_xdg_) {
      ::setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  test_support::TempDir tmp_;
  std::optional<std::string> saved_xdg_;
  stdfs::path music_ = tmp_.path() / "music";
  shell::testing::DispatchFixture fx_{commands()};
};

TEST_F(LibraryCommands, SettingsRoundTrip) {
  EXPECT_EQ(
      fx_.reply_text("load_settings"),
      R"({"libraryRoot":null,"closeAction":"exit","aiIncludeLyrics":false,"autoStart":false})");

  // `pageOnly` is not a setting and is dropped; the two settings left out here come back as false.
  nlohmann::json next = {
      {"libraryRoot", music_.string()}, {"closeAction", "minimize_to_tray"}, {"pageOnly", 1}};
  EXPECT_EQ(fx_.reply_text("save_settings", {{"next", next}}), "null");
  EXPECT_EQ(*fx_.state().close_action.get(), "minimize_to_tray");
  // The state holds the canonical path, while the reply of load_settings below keeps the text as
  // it was given.
  EXPECT_EQ(*fx_.state().library_root.get(), stdfs::canonical(music_));
  const stdfs::path file = tmp_.path() / shell::kProductFolderName / "settings.json";
  EXPECT_THAT(slurp(file), StartsWith("{\n  \"libraryRoot\": \""));

  EXPECT_EQ(fx_.reply_text("load_settings"),
            R"({"libraryRoot":")" + music_.string() +
                R"(","closeAction":"minimize_to_tray","aiIncludeLyrics":false,"autoStart":false})");
}

TEST_F(LibraryCommands, ArgumentsThatDoNotReadRejectTheCall) {
  EXPECT_EQ(fx_.reply_text("save_settings", {{"next", {{"closeAction", nullptr}}}}),
            "ERR:invalid args `next` for command `save_settings`: invalid type: null, expected a "
            "string");
  EXPECT_THAT(fx_.reply_text("save_settings"), StartsWith("ERR:invalid args `next` for command "
                                                          "`save_settings`: "));
  EXPECT_EQ(
      fx_.reply_text(
          "save_library_cache",
          {{"libraryRoot", music_.string()},
           {"cache", {{"version", 2}, {"lastScan", -1}, {"tracks", nlohmann::json::array()}}}}),
      "ERR:invalid args `cache` for command `save_library_cache`: invalid value: integer "
      "`-1`, expected u64");
  // The arguments are converted before the command runs, so a bad cache leaves no `_data` folder
  // behind.
  EXPECT_FALSE(stdfs::exists(music_ / "_data"));
}

TEST_F(LibraryCommands, CacheCommands) {
  EXPECT_EQ(fx_.reply_text("load_library_cache", {{"libraryRoot", music_.string()}}), "null");

  const stdfs::path golden = stdfs::path(VEDIDED_FIXTURES_DIR) / "library" / "library_compact.json";
  stdfs::create_directories(music_ / "_data");
  stdfs::copy_file(golden, music_ / "_data" / "library.json");
  EXPECT_EQ(fx_.reply_text("load_library_cache", {{"libraryRoot", music_.string()}}),
            slurp(golden));

  nlohmann::json cache = {{"version", 2},
                          {"lastScan", 3},
                          {"tracks",
                           {{{"id", "h"},
                             {"name", "a"},
                             {"relPath", "a"},
                             {"absPath", "/a"},
                             {"size", 1},
                             {"lastModified", 2},
                             {"source", "scanned"}}}}};
  const stdfs::path fresh = tmp_.path() / "new-library";
  EXPECT_EQ(
      fx_.reply_text("save_library_cache", {{"libraryRoot", fresh.string()}, {"cache", cache}}),
      "null");
  // The cache was saved in the legacy form, so loading migrates it: the id `h` becomes fileHash,
  // the new id is the MD5 of the relPath `a`, and systemModifiedAt repeats lastModified, 2.
  EXPECT_EQ(fx_.reply_text("load_library_cache", {{"libraryRoot", fresh.string()}}),
            R"({"version":2,"lastScan":3,"tracks":[{"id":"0cc175b9c0f1b6a831c399e269772661",)"
            R"("name":"a","relPath":"a","absPath":"/a","size":1,"lastModified":2,"fileHash":"h",)"
            R"("acoustId":"","source":"scanned","version":1,"systemModifiedAt":2,)"
            R"("isVirtualTrack":false,"hasLyric":false}]})");

  std::ofstream(music_ / "_data" / "library.json", std::ios::trunc) << "{";
  EXPECT_EQ(fx_.reply_text("load_library_cache", {{"libraryRoot", music_.string()}}),
            "ERR:无法解析缓存文件格式");
}

TEST_F(LibraryCommands, StoresWithANulInAPathAreRefused) {
  // A stored path holding a NUL never reaches the page or the library root.
  stdfs::create_directories(music_ / "_data");
  std::ofstream(music_ / "_data" / "library.json")
      << R"({"version":2,"lastScan":1,"tracks":[{"id":"i","name":"a.mp3","relPath":"a.mp3",)"
      << R"("absPath":")" << (music_ / "a.mp3").string()
      << R"(\u0000.lrc","size":1,"lastModified":2,"fileHash":"h","acoustId":"",)"
      << R"("source":"scanned","version":2}]})";
  EXPECT_THAT(fx_.reply_text("load_library_cache", {{"libraryRoot", music_.string()}}),
              StartsWith("ERR:"));

  const stdfs::path settings = tmp_.path() / shell::kProductFolderName / "settings.json";
  stdfs::create_directories(settings.parent_path());
  std::ofstream(settings) << R"({"libraryRoot":")" << music_.string() << R"(\u0000x"})";
  // The column is that of the value's closing quote: 16 characters up to and including the opening
  // quote, the path, then 8 for the escape, the `x` and the quote. A path of 20 characters gives
  // column 44.
  EXPECT_EQ(fx_.reply_text("load_settings"),
            "ERR:parse settings failed: `libraryRoot` contains a NUL character at line 1 column " +
                std::to_string(music_.string().size() + 24));
  EXPECT_FALSE(fx_.state().library_root.get()->has_value());
}

}  // namespace
}  // namespace vedided::library
