/*
 * Checks how settings are loaded from and saved to settings.json and which of them reach AppState.
 * A load parses the whole file before it applies the root and the close action; a save writes the
 * file before it applies them, so a failure of either leaves the state as it was. A root is
 * applied in canonical form and only if it names a folder, otherwise the previous one stays. The
 * fixture starts with a close action other than the default "exit", which tells an untouched state
 * from one that was given the defaults.
 */
#include "library/settings.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Answers a copy, so a value taken here does not follow later changes of the state.
std::optional<stdfs::path> root_of(shell::AppState& s) { return *s.library_root.get(); }
std::string close_of(shell::AppState& s) { return *s.close_action.get(); }

class SettingsStore : public ::testing::Test {
 protected:
  // Only the music folder is made. The data folder is left missing, which the test without a file
  // relies on when it checks that loading does not create it.
  void SetUp() override {
    stdfs::create_directories(music_);
    ASSERT_TRUE(state_.close_action.set("minimize_to_tray").ok());
  }
  Result<Settings> load_text(const std::string& text) {
    put(file_, text);
    return load_settings(state_, data_);
  }

  // tmp_ must stay first and data_ ahead of file_: members are initialised in declaration order
  // and these paths are built from one another.
  test_support::TempDir tmp_;
  stdfs::path data_ = tmp_.path() / "appdata";
  stdfs::path file_ = data_ / "settings.json";
  stdfs::path music_ = tmp_.path() / "music";
  shell::AppState state_;
};

TEST_F(SettingsStore, NoFileGivesTheDefaultsAndChangesNothing) {
  Result<Settings> s = load_settings(state_, data_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, Settings{});
  EXPECT_FALSE(root_of(state_).has_value());
  // Without a file nothing is applied, not even the defaults that the call answers.
  EXPECT_EQ(close_of(state_), "minimize_to_tray");
  EXPECT_FALSE(stdfs::exists(data_));
}

TEST_F(SettingsStore, EmptyObjectIsTheDefaultsAndSetsExit) {
  Result<Settings> s = load_text("{}");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, Settings{});
  // Here a file exists, so its missing closeAction counts as the default and replaces the
  // fixture's value.
  EXPECT_EQ(close_of(state_), "exit");
}

TEST_F(SettingsStore, RootIsTrimmedOnLoadButAnsweredAsWritten) {
  // U+3000 and U+00A0 are White_Space too.
  const std::string spaced = "\xE3\x80\x80 \t" + music_.string() + "\xC2\xA0\n";
  nlohmann::json doc = {{"libraryRoot", spaced}, {"closeAction", "stay"}, {"extra", {1, 2}}};
  Result<Settings> s = load_text(doc.dump());
  ASSERT_TRUE(s.ok()) << s.error();
  // Only the copy that goes to AppState is trimmed; the answered record keeps the spaces, so it
  // still matches the file.
  EXPECT_EQ(s->library_root, spaced);
  EXPECT_EQ(s->close_action, "stay");
  EXPECT_EQ(root_of(state_), stdfs::canonical(music_));
  EXPECT_EQ(close_of(state_), "stay");
}

TEST_F(SettingsStore, RootThatIsNoFolderLeavesThePreviousOne) {
  // A good root is set first, so that a load which cleared it would be noticed.
  ASSERT_TRUE(set_library_root(state_, music_.string()).ok());
  put(tmp_.path() / "a-file", "x");
  // A plain file, a missing path, blanks that trim to nothing and an empty text. None of them
  // fails the load, they are only not applied.
  const std::string texts[] = {(tmp_.path() / "a-file").string(),
                               (tmp_.path() / "missing").string(), "   ", ""};
  for (const std::string& root : texts) {
    Result<Settings> s = load_text(nlohmann::json{{"libraryRoot", root}}.dump());
    ASSERT_TRUE(s.ok()) << root << ": " << s.error();
    EXPECT_EQ(root_of(state_), stdfs::canonical(music_)) << root;
  }
}

TEST_F(SettingsStore, UnreadableOrUnparsableFilesFailAndChangeNothing) {
  // A null is not the same as a missing key: closeAction and autoStart refuse it, while
  // libraryRoot takes it. A byte order mark is not skipped. Bytes that are not UTF-8 already fail
  // in the read step, hence "read" and not "parse" in that message.
  struct Case {
    const char* label;
    std::string text;
    const char* error;
  } cases[] = {
      {"close_null", R"({"closeAction":null})",
       "parse settings failed: invalid type: null, expected a string at line 1 column "},
      {"flag_null", R"({"autoStart":null})",
       "parse settings failed: invalid type: null, expected a boolean"},
      {"root_number", R"({"libraryRoot":5})",
       "parse settings failed: invalid type: integer `5`, expected a string"},
      {"bom", "\xEF\xBB\xBF{}", "parse settings failed: "},
      {"empty", "", "parse settings failed: "},
      {"duplicate", R"({"autoStart":true,"autoStart":false})",
       "parse settings failed: duplicate field `autoStart`"},
      {"not_utf8", "{\"closeAction\":\"\xFF\"}",
       "read settings failed: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    Result<Settings> s = load_text(c.text);
    ASSERT_FALSE(s.ok()) << c.label;
    EXPECT_THAT(s.error(), StartsWith(c.error)) << c.label;
    EXPECT_EQ(close_of(state_), "minimize_to_tray") << c.label;
    // The broken file is neither rewritten with defaults nor moved away, so what the user had in
    // it is still there.
    EXPECT_EQ(slurp(file_), c.text) << c.label;
  }
}

TEST_F(SettingsStore, FileAboveItsBoundIsRefusedAndKept) {
  // One byte over the bound. The file is sparse, so it has the size without that many bytes being
  // written.
  test_support::sparse_file(file_, kMaxSettingsBytes + 1);
  Result<Settings> s = load_settings(state_, data_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "read settings failed: File too large");
  EXPECT_EQ(close_of(state_), "minimize_to_tray");
  EXPECT_EQ(stdfs::file_size(file_), kMaxSettingsBytes + 1);
}

TEST_F(SettingsStore, FolderNamedSettingsJsonIsUnreadable) {
  // A folder under this name must fail the load. Taken for a missing file it would quietly give
  // the defaults.
  stdfs::create_directories(file_);
  Result<Settings> s = load_settings(state_, data_);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error(), StartsWith("read settings failed: "));
  EXPECT_THAT(s.error(), HasSubstr("directory"));
}

TEST_F(SettingsStore, ArrayFormReadsPositionally) {
  // The order is libraryRoot, closeAction, aiIncludeLyrics, autoStart. Values missing at the end
  // take their defaults, so two are enough.
  Result<Settings> s = load_text(R"([null,"minimize_to_tray"])");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->close_action, "minimize_to_tray");
  EXPECT_FALSE(s->ai_include_lyrics);
}

TEST_F(SettingsStore, SaveWritesThePrettyFileByteForByte) {
  const stdfs::path golden = stdfs::path(VEDIDED_FIXTURES_DIR) / "library" / "settings_pretty.json";
  Settings next;
  next.library_root = "D:\\音乐\\库 \"A\"";
  next.close_action = "minimize_to_tray";
  next.ai_include_lyrics = true;
  ASSERT_TRUE(save_settings(state_, data_, next, fs::system_env()).ok());
  EXPECT_EQ(slurp(file_), slurp(golden));

  // Default values are written out too, a missing root as null, and the text ends without a
  // newline.
  ASSERT_TRUE(save_settings(state_, data_, Settings{}, fs::system_env()).ok());
  EXPECT_EQ(slurp(file_),
            "{\n  \"libraryRoot\": null,\n  \"closeAction\": \"exit\",\n"
            "  \"aiIncludeLyrics\": false,\n  \"autoStart\": false\n}");
  // Replaced atomically: no temporary file is left beside it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(data_), stdfs::directory_iterator{}), 1);
}

TEST_F(SettingsStore, SaveAppliesTheRootUntrimmedAndLoadReturnsTheSavedRecord) {
  // A save does not merge with the file it replaces, so the unknown key is gone afterwards.
  put(file_, R"({"libraryRoot":null,"unknown":true})");
  Settings next;
  // Unlike a load, a save does not trim: with the blank in front the text is a relative path that
  // names no folder, and the root stays unset.
  next.library_root = " " + music_.string();
  next.auto_start = true;
  ASSERT_TRUE(save_settings(state_, data_, next, fs::system_env()).ok());
  EXPECT_FALSE(root_of(state_).has_value());  // " /…/music" names no folder
  EXPECT_EQ(close_of(state_), "exit");
  EXPECT_THAT(slurp(file_), ::testing::Not(HasSubstr("unknown")));

  next.library_root = (music_ / ".." / "music").string();
  ASSERT_TRUE(save_settings(state_, data_, next, fs::system_env()).ok());
  EXPECT_EQ(root_of(state_), stdfs::canonical(music_));

  // An empty text clears the file's root but not AppState's.
  next.library_root = "";
  ASSERT_TRUE(save_settings(state_, data_, next, fs::system_env()).ok());
  EXPECT_EQ(root_of(state_), stdfs::canonical(music_));
  // A fresh state shows what the file alone gives, apart from the root that state_ still holds
  // from the save before.
  shell::AppState fresh;
  Result<Settings> back = load_settings(fresh, data_);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, next);
  EXPECT_FALSE(root_of(fresh).has_value());
}

TEST_F(SettingsStore, SaveFailuresLeaveAppStateAlone) {
  Settings next;
  next.library_root = music_.string();
  next.close_action = "exit";

  // A plain file cannot have a folder below it, so the save stops at its first step, creating the
  // data folder.
  put(tmp_.path() / "blocked", "a file where the data folder should be");
  Status no_dir =
      save_settings(state_, tmp_.path() / "blocked" / "appdata", next, fs::system_env());
  ASSERT_FALSE(no_dir.ok());
  EXPECT_THAT(no_dir.error(), StartsWith("create appdata dir failed: "));

  // Here the data folder exists, but a folder with something in it cannot be replaced by a file,
  // so the save gets one step further and fails at the write.
  put(file_ / "inside", "a folder named settings.json with something in it");
  Status no_write = save_settings(state_, data_, next, fs::system_env());
  ASSERT_FALSE(no_write.ok());
  EXPECT_THAT(no_write.error(), StartsWith("write settings failed: "));

  EXPECT_FALSE(root_of(state_).has_value());
  EXPECT_EQ(close_of(state_), "minimize_to_tray");
}

TEST_F(SettingsStore, PoisonedLocks) {
  put(file_, nlohmann::json{{"libraryRoot", music_.string()}, {"closeAction", "exit"}}.dump());
  state_.close_action.poison();
  state_.library_root.poison();
  // Setting the root directly reports the poisoned lock. Loading passes over it, still answers the
  // record it read and leaves the lock poisoned.
  EXPECT_EQ(set_library_root(state_, music_.string()).error(), "state poisoned");
  Result<Settings> s = load_settings(state_, data_);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->close_action, "exit");
  EXPECT_TRUE(state_.close_action.poisoned());
}

TEST(SetLibraryRoot, ResolvesLinksAndRefusesWhatIsNoFolder) {
  test_support::TempDir tmp;
  shell::AppState state;
  stdfs::create_directories(tmp.path() / "real" / "sub");
  stdfs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  put(tmp.path() / "file", "x");

  // The link is followed before ".." is applied, so link/sub/.. ends at the real folder.
  ASSERT_TRUE(set_library_root(state, (tmp.path() / "link" / "sub" / "..").string()).ok());
  EXPECT_EQ(root_of(state), stdfs::canonical(tmp.path() / "real"));
  for (const std::string& bad :
       {(tmp.path() / "file").string(), (tmp.path() / "nope").string(), std::string()}) {
    Status s = set_library_root(state, bad);
    ASSERT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.error(), "library root is not a directory");
  }
  // The refused texts have left the root from the first call in place.
  EXPECT_EQ(root_of(state), stdfs::canonical(tmp.path() / "real"));
}

// The argument `next` of save_settings, converted from a JSON value.
TEST(SettingsArgument, Conversions) {
  struct Case {
    const char* value;
    const char* error;  // nullptr: converts
  } cases[] = {
      {"{}", nullptr},
      {R"({"libraryRoot":null,"closeAction":"x","aiIncludeLyrics":true,"autoStart":true,"z":1})",
       nullptr},
      {R"({"closeAction":null})", "invalid type: null, expected a string"},
      {R"({"aiIncludeLyrics":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"null", "invalid type: null, expected struct Settings"},
      {"[]", nullptr},
      {R"([null,"exit",false,false,1])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    // The value is already parsed, so the errors carry no line and column and can be compared
    // whole, not just by their start. An empty array gives all the defaults; five values are one
    // more than there are fields.
    Result<Settings> r = json::read_value<Settings>(nlohmann::json::parse(c.value));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.value << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.value;
      EXPECT_EQ(r.error(), c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace vedided::library
