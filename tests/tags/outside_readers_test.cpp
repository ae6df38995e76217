// The readers other than ours that the save tests hold saved files against: each reads a sound
// file, and a file it cannot read (cut short, or no audio at all) is a failure of the test that
// asked, never a reading left out as though the reader were not installed; mutagen's reading of
// several files at once gives each file its own outcome, so that one unreadable file leaves the
// others compared.
#include "outside_readers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace outside_readers {
namespace {

namespace stdfs = std::filesystem;
using testing::OutsideReading;

enum class Unreadable { kCutInHalf, kNoAudio };

// A file of `fixture`'s extension in `dir` that holds the fixture's first half, or a line of text.
stdfs::path unreadable_copy(const testing::TempDir& dir, const std::string& fixture,
                            Unreadable how) {
  const std::string bytes = test_support::slurp(testing::fixture(fixture));
  const stdfs::path path = dir.path() / ("unreadable" + stdfs::path(fixture).extension().string());
  test_support::put(path, how == Unreadable::kCutInHalf ? bytes.substr(0, bytes.size() / 2)
                                                        : std::string("no audio in here\n"));
  return path;
}

// A reader's outcome for a file reduced to text: its reading as `shown` gives it, or "failed".
struct Reader {
  const char* name;
  std::function<OutsideReading<std::string>(const stdfs::path&)> read;
};

OutsideReading<std::string> shown(const OutsideReading<std::vector<std::string>>& reading) {
  if (!reading.value) return testing::without_value<std::string>(reading);
  std::string text;
  for (const std::string& entry : *reading.value) text += entry + "\n";
  return {text, "", ""};
}

TEST(OutsideReaders, ASoundFileIsReadAndOneTheReaderCannotReadIsAFailure) {
  struct Case {
    Reader reader;
    const char* fixture;
    const char* sound_reading_has;  // a part of the sound file's reading ("" for none at all)
    Unreadable unreadable;          // the file it cannot read, made from the fixture
    bool unread_is_a_complaint;     // a checker names what is wrong instead of failing
  };
  const Case cases[] = {
      {{"mutagen",
        [](const stdfs::path& f) {
          const auto read = testing::mutagen_items(f);
          if (!read.value) return testing::without_value<std::string>(read);
          std::string keys;
          for (const auto& [key, values] : *read.value) keys += key + "\n";
          return OutsideReading<std::string>{keys, "", ""};
        }},
       "tagged.m4a",
       "\u00a9nam\n",
       Unreadable::kCutInHalf,
       false},
      {{"ffprobe", [](const stdfs::path& f) { return shown(testing::ffprobe_container_tags(f)); }},
       "tagged.m4a",
       "format|tag:title=\u4f60\u597d\u4e16\u754c\n",
       Unreadable::kNoAudio,
       false},
      {{"ogginfo", [](const stdfs::path& f) { return testing::ogginfo_complaints(f); }},
       "tagged.ogg",
       "",
       Unreadable::kCutInHalf,
       true},
      {{"flac", [](const stdfs::path& f) { return testing::flac_complaints(f); }},
       "tagged.flac",
       "",
       Unreadable::kCutInHalf,
       true},
  };
  test_support::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader.name);
    testing::TempDir dir;
    const OutsideReading<std::string> sound = c.reader.read(testing::fixture(c.fixture));
    if (!skipped.note(c.reader.name, sound.missing)) continue;
    ASSERT_TRUE(sound.value) << sound.failure;
    if (*c.sound_reading_has == '\0') {
      EXPECT_EQ(*sound.value, "");
    } else {
      EXPECT_NE(sound.value->find(c.sound_reading_has), std::string::npos) << *sound.value;
    }

    const stdfs::path unreadable = unreadable_copy(dir, c.fixture, c.unreadable);
    const OutsideReading<std::string> unread = c.reader.read(unreadable);
    EXPECT_EQ(unread.missing, "");
    if (c.unread_is_a_complaint) {
      ASSERT_TRUE(unread.value) << unread.failure;
      EXPECT_NE(*unread.value, "");
    } else {
      EXPECT_FALSE(unread.value) << *unread.value;
      EXPECT_NE(unread.failure.find(unreadable.string()), std::string::npos) << unread.failure;
      // The caller's comparison is not left out: the test fails, and nothing is noted as skipped.
      test_support::SkippedRows caller;
      EXPECT_NONFATAL_FAILURE(EXPECT_EQ(unread.checked(caller, "row"), nullptr), "could not read");
      EXPECT_TRUE(caller.empty()) << caller.text();
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(OutsideReaders, MutagenReadsEachOfSeveralFilesOnItsOwn) {
  testing::TempDir dir;
  const std::vector<stdfs::path> files{testing::fixture("tagged.m4a"),
                                       unreadable_copy(dir, "tagged.m4a", Unreadable::kCutInHalf),
                                       testing::fixture("tagged.flac")};
  const auto read = testing::mutagen_items(files);
  ASSERT_EQ(read.size(), files.size());
  if (!read[0].missing.empty()) GTEST_SKIP() << read[0].missing;
  ASSERT_TRUE(read[0].value) << read[0].failure;
  EXPECT_TRUE(read[0].value->count("\u00a9nam"));
  EXPECT_FALSE(read[1].value);
  EXPECT_NE(read[1].failure.find(files[1].string()), std::string::npos) << read[1].failure;
  ASSERT_TRUE(read[2].value) << read[2].failure;
  EXPECT_TRUE(read[2].value->count("title"));
}

// What a caller does with a reading: compares it, notes its row as not compared when the tool
// is missing, and fails when the tool could not read the file.
TEST(OutsideReaders, OnlyAMissingToolLeavesTheComparisonOut) {
  test_support::SkippedRows skipped;
  const OutsideReading<std::string> read{"items", "", ""};
  const std::string* compared = read.checked(skipped, "read");
  ASSERT_NE(compared, nullptr);
  EXPECT_EQ(*compared, "items");

  const OutsideReading<std::string> missing{std::nullopt, "mutagen is not installed", ""};
  EXPECT_EQ(missing.checked(skipped, "missing"), nullptr);
  EXPECT_EQ(missing.checked(skipped, "missing"), nullptr);
  EXPECT_EQ(skipped.text(), "not run: mutagen is not installed (missing)");

  test_support::SkippedRows after_failure;
  const OutsideReading<std::string> failed{std::nullopt, "", "mutagen could not read a.m4a"};
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(failed.checked(after_failure, "failed"), nullptr),
                          "mutagen could not read a.m4a");
  EXPECT_TRUE(after_failure.empty());
}

}  // namespace
}  // namespace outside_readers
}  // namespace vedided::tags
