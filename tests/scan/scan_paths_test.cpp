/*
 * Checks what the scan derives from a path's text (audio or not, format, file and library names,
 * with their fallbacks), and tests the lyric lookup against files created in a temporary folder.
 */
#include "scan/scan_paths.h"

#include <gtest/gtest.h>

#include "scan_fixture.h"

namespace vedided::scan {
namespace {

TEST(ScanPaths, AudioExtensionsAndFormats) {
  struct Case {
    const char* path;
    bool audio;
    std::optional<std::string> format;
  };
  // Only the last extension counts and case is ignored: /m/a.mp3.jpg gives jpg, /m/a.Flac gives
  // flac. A format is reported for non-audio files too; a dot file, a trailing dot or a byte that
  // is not UTF-8 gives none.
  const Case cases[] = {
      {"/m/a.mp3", true, "mp3"},          {"/m/Song.MP3", true, "mp3"},
      {"/m/a.Flac", true, "flac"},        {"/m/a.opus", true, "opus"},
      {"/m/a.wav", true, "wav"},          {"/m/a.m4a", true, "m4a"},
      {"/m/a.aac", true, "aac"},          {"/m/a.ogg", true, "ogg"},
      {"/m/a.lrc", false, "lrc"},         {"/m/a.cue", false, "cue"},
      {"/m/a.mp3.jpg", false, "jpg"},     {"/m/mp3", false, std::nullopt},
      {"/m/.mp3", false, std::nullopt},   {"/m/a.", false, std::nullopt},
      {"/m/a.\xff", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_audio_file(c.path), c.audio) << c.path;
    EXPECT_EQ(format_of(c.path), c.format) << c.path;
  }
}

TEST(ScanPaths, NamesOfFilesAndLibraries) {
  EXPECT_EQ(file_name_text("/m/a b.mp3"), "a b.mp3");
  EXPECT_EQ(file_name_text("/m/\xff.mp3"), "unknown");

  EXPECT_EQ(library_root_name("/home/u/Music"), "Music");
  // With a trailing slash, std::filesystem returns an empty filename, so the name has to come from
  // the component before it.
  EXPECT_EQ(library_root_name("/home/u/Music/"), "Music");
  EXPECT_EQ(library_root_name("/"), "Library");
  EXPECT_EQ(library_root_name("/home/.."), "Library");
  EXPECT_EQ(library_root_name("/home/\xff"), "Library");
}

TEST(ScanPaths, LyricSideFileByStem) {
  test_support::TempDir dir;
  testing::write_file(dir.path() / "Song.mp3", "x");
  testing::write_file(dir.path() / "Other.mp3", "x");
  testing::write_file(dir.path() / "Other.mp3.lrc", "x");
  EXPECT_FALSE(has_lyric_file(dir.path() / "Song.mp3"));
  EXPECT_FALSE(has_lyric_file(dir.path() / "Other.mp3"));  // only Other.mp3.lrc exists
  // The same path is asked again: the answer must follow the disk.
  testing::write_file(dir.path() / "Song.lrc", "x");
  EXPECT_TRUE(has_lyric_file(dir.path() / "Song.mp3"));
}

}  // namespace
}  // namespace vedided::scan
