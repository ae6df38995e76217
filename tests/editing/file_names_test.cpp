#include "editing/file_names.h"

#include <gtest/gtest.h>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

using test_support::put;
using test_support::slurp;
using test_support::TempDir;

struct NameCase {
  const char* name;
  std::string input;
  std::optional<std::string> accepted;  // absent: refused with `error`
  const char* error = "";
};

constexpr const char* kSeparators = "file name should not contain path separators";
constexpr const char* kControls = "file name contains invalid control characters";

TEST(CheckNewFileName, TrimsThenRefusesSeparatorsThenControls) {
  const NameCase cases[] = {
      {"plain", "Song.mp3", "Song.mp3"},
      {"surrounding blanks trimmed", "  Song.mp3 \t", "Song.mp3"},
      {"Unicode blanks trimmed", "\u3000歌曲.flac\u00a0\u0085", "歌曲.flac"},
      {"inner blank kept", "A B.mp3", "A B.mp3"},
      {"empty after trim", "   ", ""},
      {"slash", "a/b.mp3", std::nullopt, kSeparators},
      {"backslash", "a\\b.mp3", std::nullopt, kSeparators},
      {"tab inside", "a\tb.mp3", std::nullopt, kControls},
      {"NUL inside", std::string("a\0b", 3), std::nullopt, kControls},
      {"DEL",
       "a\x7f"
       "b",
       std::nullopt, kControls},
      {"C1 control", "a\u0090b", std::nullopt, kControls},
      {"separator wins over control", "a\t/b", std::nullopt, kSeparators},
  };
  for (const auto& c : cases) {
    auto r = check_new_file_name(c.input);
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, *c.accepted) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(FileStem, DropsOnlyTheLastExtension) {
  EXPECT_EQ(file_stem("/m/Live.2001.flac"), "Live.2001");
  EXPECT_EQ(file_stem("/m/abc"), "abc");
  EXPECT_EQ(file_stem("/m/.mp3"), ".mp3");
  EXPECT_EQ(lrc_side_file("/m/Live.2001.flac"), "/m/Live.2001.lrc");
  EXPECT_EQ(lrc_side_file("/m/abc"), "/m/abc.lrc");
  EXPECT_EQ(txt_side_file("/m/a.mp3"), "/m/a.txt");
}

TEST(FollowLyric, MovesOnlyToAFreeName) {
  TempDir dir;
  const auto& d = dir.path();
  put(d / "A.lrc", "lyrics A");
  put(d / "A.txt", "text A");
  auto moved = follow_lyric(d / "A.mp3", d / "B.mp3");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(slurp(d / "B.lrc"), "lyrics A");
  EXPECT_FALSE(std::filesystem::exists(d / "A.lrc"));
  EXPECT_TRUE(std::filesystem::exists(d / "A.txt"));  // .txt lyrics stay
  EXPECT_FALSE(std::filesystem::exists(d / "B.txt"));

  // The new lyric name is taken: both files keep their names and contents.
  put(d / "C.lrc", "lyrics C");
  moved = follow_lyric(d / "B.mp3", d / "C.mp3");
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(*moved);
  EXPECT_EQ(slurp(d / "B.lrc"), "lyrics A");
  EXPECT_EQ(slurp(d / "C.lrc"), "lyrics C");

  // The same stem (only the extension changed): nothing moves.
  moved = follow_lyric(d / "B.mp3", d / "B.flac");
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(*moved);
  EXPECT_EQ(slurp(d / "B.lrc"), "lyrics A");

  // No lyric file: nothing to do.
  moved = follow_lyric(d / "X.mp3", d / "Y.mp3");
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(*moved);
}

TEST(FollowLyric, AFailedRenameIsReported) {
  TempDir dir;
  put(dir.path() / "A.lrc", "x");
  // The new folder does not exist, so the rename cannot be made.
  auto moved = follow_lyric(dir.path() / "A.mp3", dir.path() / "missing" / "B.mp3");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().rfind("rename lrc failed: ", 0), 0u) << moved.error();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "A.lrc"));
}

}  // namespace
}  // namespace vedided::editing
