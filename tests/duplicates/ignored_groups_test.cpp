// The ignored-group commands through the dispatcher, on a temporary library root.
#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "duplicates/commands.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using ::testing::StartsWith;

// The item every table case adds: its ignoredAt is zeroed before comparing.
const nlohmann::json kIgnoreArgs = {
    {"groupId", "g"}, {"reason", "acoustId"}, {"filePaths", {"C:\\Music\\a.flac", "/b.mp3"}}};
// The stored form of kIgnoreArgs. It is a raw string, so the doubled backslash is the JSON escape
// of one backslash, and its key order is compared as text.
constexpr const char* kNew =
    R"({"groupId":"g","reason":"acoustId","filePaths":["C:\\Music\\a.flac","/b.mp3"],"ignoredAt":0})";

// Runs the commands through a dispatcher whose library root lies in a temporary folder. SetUp
// hands the root to the state, and store() creates the folder itself, so a test calls store()
// before a command that should reach the disk.
class IgnoredGroups : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx_.state().library_root.set(root_).ok()); }
  stdfs::path file() const { return root_ / "_data" / "ignored_duplicates.json"; }
  // Puts the stored text in place (nothing: no `_data` folder at all).
  void store(const std::optional<std::string>& text) {
    // Wiping the whole root drops lists and set-aside files left by an earlier command, so one
    // test can run several scenarios. The root path stays the same, so the state need not be set
    // again.
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
    if (text) put(file(), *text);
  }
  // The file with every ignoredAt checked against the call's time span and zeroed.
  std::string stamped_file(uint64_t from, uint64_t to) const {
    // ordered_json keeps the keys in file order, while plain json would sort them and hide a wrong
    // field order. Parsing drops white space, so this comparison says nothing about how compact
    // the file is.
    nlohmann::ordered_json list = nlohmann::ordered_json::parse(slurp(file()));
    for (nlohmann::ordered_json& item : list["items"]) {
      if (item["groupId"] != "g") continue;
      EXPECT_GE(item["ignoredAt"].get<uint64_t>(), from);
      EXPECT_LE(item["ignoredAt"].get<uint64_t>(), to);
      item["ignoredAt"] = 0;
    }
    return list.dump();
  }
  // Needs an existing `_data` folder: directory_iterator throws when the folder is missing.
  size_t set_aside_files() const {
    size_t n = 0;
    for (const auto& e : stdfs::directory_iterator(root_ / "_data")) {
      n += e.path().filename().string().starts_with("ignored_duplicates.json.unreadable-");
    }
    return n;
  }

  test_support::TempDir tmp_;
  // Built from tmp_, so it must stay declared after it; fx_ comes last and is therefore destroyed
  // first.
  stdfs::path root_ = tmp_.path() / "library";
  shell::testing::DispatchFixture fx_{commands()};
};

// One starting file and what the reader, the adder and the remover make of it. Adding and removing
// both start from the same stored text, not from each other's result.
struct FileCase {
  const char* name;
  std::optional<std::string> stored;
  std::string listed;                       // reply of get_ignored_duplicates
  std::optional<std::string> after_ignore;  // nothing: the stored bytes stay
  std::optional<std::string> after_unignore;
  // Checked just where a command is expected to rewrite the file, so for NotUtf8 it is checked
  // after adding but not after removing.
  bool set_aside;  // the damaged file is kept beside the new one
};

// The line breaks and indentation matter: they let a byte comparison tell an untouched file from
// one written again in compact form. Id g stands on both sides of h, so removal has to go on past
// the first match.
const std::string kPrettyRepeats = R"({
  "version": 1,
  "items": [
    {"groupId": "g", "reason": "fileHash", "filePaths": ["/x"], "ignoredAt": 5},
    {"groupId": "h", "reason": "metadata", "filePaths": [], "ignoredAt": 6},
    {"groupId": "g", "reason": "fileName", "filePaths": ["/y"], "ignoredAt": 7}
  ]
}
)";
constexpr const char* kUpper =
    R"({"groupId":"G","reason":"fingerprintSimilar","filePaths":[],"ignoredAt":9})";
const std::string kEmptyV1 = R"({"version":1,"items":[]})";
const std::string kNewV1 = std::string(R"({"version":1,"items":[)") + kNew + "]}";

class IgnoredGroupFiles : public IgnoredGroups, public ::testing::WithParamInterface<FileCase> {};

TEST_P(IgnoredGroupFiles, ListAddAndRemove) {
  const FileCase& c = GetParam();
  store(c.stored);
  EXPECT_EQ(fx_.reply_text("get_ignored_duplicates"), c.listed);
  EXPECT_EQ(stdfs::exists(root_ / "_data"), c.stored.has_value());  // the reader creates nothing

  // Taken before the call as the lower bound; the upper bound is read after the reply has come
  // back.
  const uint64_t from = now_millis();
  EXPECT_EQ(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs), "null");
  if (c.after_ignore) {
    EXPECT_EQ(stamped_file(from, now_millis()), *c.after_ignore);
    EXPECT_EQ(set_aside_files(), c.set_aside ? 1u : 0u);
  } else {
    // A row without after_ignore must have stored text, since it is dereferenced here. RepeatedId
    // is such a row: g is already listed, so the indented bytes stay.
    EXPECT_EQ(slurp(file()), *c.stored);
  }

  store(c.stored);
  EXPECT_EQ(fx_.reply_text("unignore_duplicate_group", {{"groupId", "g"}}), "null");
  if (c.after_unignore) {
    // Compared as raw bytes, without stamping, because removal adds no new time. This is also
    // where the compact form is checked.
    EXPECT_EQ(slurp(file()), *c.after_unignore);
    EXPECT_EQ(set_aside_files(), c.set_aside ? 1u : 0u);
  } else if (c.stored) {
    EXPECT_EQ(slurp(file()), *c.stored);
  } else {
    EXPECT_FALSE(stdfs::exists(root_ / "_data"));
  }
}

// A file that cannot be read as a list counts as empty, and a command that replaces it starts
// again at version 1: NoItems holds version 2, yet adding gives kNewV1. Row names become part of
// the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredGroupFiles,
    ::testing::Values(
        FileCase{"NoDataFolder", std::nullopt, "[]", kNewV1, std::nullopt, false},
        FileCase{"NotJson", "{broken", "[]", kNewV1, kEmptyV1, true},
        FileCase{"TrailingText", R"({"version":1,"items":[]}x)", "[]", kNewV1, kEmptyV1, true},
        FileCase{"NoVersion", R"({"items":[]})", "[]", kNewV1, kEmptyV1, true},
        FileCase{"NoItems", R"({"version":2})", "[]", kNewV1, kEmptyV1, true},
        FileCase{"UnknownReason",
                 R"({"version":2,"items":[{"groupId":"a","reason":"FileHash","filePaths":[],)"
                 R"("ignoredAt":1}]})",
                 "[]", kNewV1, kEmptyV1, true},
        // The text does not read at all: the remover leaves it alone.
        FileCase{"NotUtf8", "{\"version\":1,\"items\":[]}\xff", "[]", kNewV1, std::nullopt, true},
        FileCase{"EmptyListTrailingSpace", kEmptyV1 + " \n", "[]", kNewV1, kEmptyV1, false},
        // Ids compare exactly, the version is kept, and an unlisted id still rewrites compactly.
        FileCase{"VersionThreeOtherCase",
                 std::string(R"({ "version": 3, "items": [ )") + kUpper + " ] }",
                 std::string("[") + kUpper + "]",
                 std::string(R"({"version":3,"items":[)") + kUpper + "," + kNew + "]}",
                 std::string(R"({"version":3,"items":[)") + kUpper + "]}", false},
        // A listed id adds nothing; every repeat goes in one removal.
        FileCase{"RepeatedId", kPrettyRepeats,
                 R"([{"groupId":"g","reason":"fileHash","filePaths":["/x"],"ignoredAt":5},)"
                 R"({"groupId":"h","reason":"metadata","filePaths":[],"ignoredAt":6},)"
                 R"({"groupId":"g","reason":"fileName","filePaths":["/y"],"ignoredAt":7}])",
                 std::nullopt,
                 R"({"version":1,"items":[{"groupId":"h","reason":"metadata","filePaths":[],)"
                 R"("ignoredAt":6}]})",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IgnoredGroups, ArgumentsAreCheckedBeforeTheBody) {
  store(std::nullopt);
  struct Case {
    nlohmann::json args;
    const char* reply;
  };
  // Each row spoils one argument and leaves the others valid, so the reply must name that one. The
  // last two rows stop after the colon and leave the rest of the message open.
  const Case cases[] = {
      {{{"groupId", "g"}, {"reason", 3}, {"filePaths", nlohmann::json::array()}},
       "ERR:invalid args `reason` for command `ignore_duplicate_group`: invalid type: integer "
       "`3`, expected string or map"},
      {{{"groupId", "g"}, {"reason", "filehash"}, {"filePaths", nlohmann::json::array()}},
       "ERR:invalid args `reason` for command `ignore_duplicate_group`: unknown variant "
       "`filehash`, expected one of `fileHash`, `acoustId`, `metadata`, `fileName`, "
       "`fingerprintSimilar`"},
      {{{"groupId", "g"}, {"reason", "fileHash"}},
       "ERR:invalid args `filePaths` for command `ignore_duplicate_group`: command "
       "ignore_duplicate_group missing required key filePaths"},
      {{{"groupId", 1}, {"reason", "fileHash"}, {"filePaths", nlohmann::json::array()}},
       "ERR:invalid args `groupId` for command `ignore_duplicate_group`: "},
      {{{"groupId", "g"}, {"reason", "fileHash"}, {"filePaths", {1}}},
       "ERR:invalid args `filePaths` for command `ignore_duplicate_group`: "},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(fx_.reply_text("ignore_duplicate_group", c.args), StartsWith(c.reply))
        << c.args.dump();
  }
  EXPECT_THAT(fx_.reply_text("unignore_duplicate_group"),
              StartsWith("ERR:invalid args `groupId` for command `unignore_duplicate_group`: "));
  // Had a rejected call gone on to store its item, `_data` would exist by now.
  EXPECT_FALSE(stdfs::exists(root_ / "_data"));
}

// A reason may also arrive as a map with the variant name as its key: {"metadata":null} is stored
// and listed as the plain string metadata. The two adds also show that items are listed in the
// order they were added.
TEST_F(IgnoredGroups, ObjectReasonAndEmptyPathsAreStoredAndListed) {
  store(std::nullopt);
  const nlohmann::json args = {{"groupId", "e"},
                               {"reason", nlohmann::json::parse(R"({"metadata":null})")},
                               {"filePaths", nlohmann::json::array()}};
  EXPECT_EQ(fx_.reply_text("ignore_duplicate_group", args), "null");
  EXPECT_EQ(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs), "null");
  const nlohmann::json listed = nlohmann::json::parse(fx_.reply_text("get_ignored_duplicates"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["groupId"], "e");
  EXPECT_EQ(listed[0]["reason"], "metadata");
  EXPECT_EQ(listed[0]["filePaths"], nlohmann::json::array());
  EXPECT_EQ(listed[1]["filePaths"], kIgnoreArgs["filePaths"]);  // backslashes come back unchanged
  EXPECT_NE(slurp(file()).find(R"("C:\\Music\\a.flac")"), std::string::npos);
}

TEST_F(IgnoredGroups, FileSystemFailuresAreReported) {
  store(std::nullopt);
  // A plain file of this name stops the folder from being created, so adding fails before it
  // reaches the list. Removing finds no list and still succeeds.
  put(root_ / "_data", "a file where the folder belongs");
  EXPECT_THAT(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs),
              StartsWith("ERR:create dir failed: "));
  EXPECT_EQ(fx_.reply_text("unignore_duplicate_group", {{"groupId", "g"}}), "null");

  store(std::nullopt);
  stdfs::create_directories(file());  // a folder where the list belongs
  EXPECT_EQ(fx_.reply_text("get_ignored_duplicates"), "[]");
  // Reading took the folder for an empty list, so the failure first shows when the new list is
  // written.
  EXPECT_THAT(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs),
              StartsWith("ERR:write failed: "));
  EXPECT_EQ(fx_.reply_text("unignore_duplicate_group", {{"groupId", "g"}}), "null");
  EXPECT_TRUE(stdfs::is_directory(file()));
}

TEST_F(IgnoredGroups, RootErrorsComeFirst) {
  const nlohmann::json unignore = {{"groupId", "g"}};
  ASSERT_TRUE(fx_.state().library_root.set(std::nullopt).ok());
  EXPECT_EQ(fx_.reply_text("get_ignored_duplicates"), "ERR:library root not set");
  EXPECT_EQ(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs), "ERR:library root not set");
  EXPECT_EQ(fx_.reply_text("unignore_duplicate_group", unignore), "ERR:library root not set");
  // The root is still unset here, so this also shows that the poisoned state is reported ahead of
  // the missing root.
  fx_.state().library_root.poison();
  EXPECT_EQ(fx_.reply_text("get_ignored_duplicates"), "ERR:state poisoned");
  EXPECT_EQ(fx_.reply_text("ignore_duplicate_group", kIgnoreArgs), "ERR:state poisoned");
  EXPECT_EQ(fx_.reply_text("unignore_duplicate_group", unignore), "ERR:state poisoned");
}

}  // namespace
}  // namespace vedided::duplicates
