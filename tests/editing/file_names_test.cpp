/*
 * Checks how a new file name is trimmed or refused, and how the stem and the lrc and txt side
 * paths are derived from a track path.
 */
#include "editing/file_names.h"

#include <gtest/gtest.h>

namespace vedided::editing {
namespace {

struct NameCase {
  const char* name;
  std::string input;
  std::optional<std::string> accepted;  // absent: refused with `error`
  const char* error = "";
};

constexpr const char* kSeparators = "file name should not contain path separators";
constexpr const char* kControls = "file name contains invalid control characters";

TEST(CheckNewFileName, TrimsThenRefusesSeparatorsThenControls) {
  // Trimming comes first: a tab at the end is dropped, one inside is refused. A name of blanks
  // only is accepted as an empty string, so a caller has to expect one. The NUL case needs its
  // explicit length 3, and the DEL literal is split because the b would otherwise be read as part
  // of the hex escape.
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
  // A leading dot alone starts the name and not an extension, so the whole name is the stem.
  EXPECT_EQ(file_stem("/m/.mp3"), ".mp3");
  EXPECT_EQ(lrc_side_file("/m/Live.2001.flac"), "/m/Live.2001.lrc");
  EXPECT_EQ(lrc_side_file("/m/abc"), "/m/abc.lrc");
  EXPECT_EQ(txt_side_file("/m/a.mp3"), "/m/a.txt");
}

}  // namespace
}  // namespace vedided::editing
