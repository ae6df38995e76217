/*
 * Follows a CUE sheet from text to parsed tracks to JSON: parse_cue_content works on strings,
 * parse_cue_file adds reading from disk, and parse_cue_sheet_command with to_json_text gives the
 * reply. Lines act in order, with TITLE and PERFORMER going to the current track if there is one
 * and otherwise to the sheet. A track ends where the next one starts, so the last has no end or
 * duration. Times are in seconds, with 75 frames to the second. Failures come back as error text,
 * which the tests compare in full or in part.
 */
#include "cue_parser/sheet/cue_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cue_parser/cue_command.h"

namespace vedided::cue_parser {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// For texts that should parse. ASSERT macros cannot be used in a function that returns a value, so
// a failure is recorded and an empty sheet returned; callers check the track count before
// indexing.
CueSheet parse(std::string_view text) {
  auto sheet = parse_cue_content(text, "x.cue");
  EXPECT_TRUE(sheet.ok()) << sheet.error();
  return sheet.ok() ? std::move(sheet).value() : CueSheet{};
}

TEST(CueQuotedValue, ValueAfterKeywordSpaceQuote) {
  struct Case {
    const char* line;
    const char* keyword;
    std::optional<std::string> value;
  };
  // The line must begin with the keyword, one space and a quote, and the value runs to the next
  // quote with no escapes: TITLE "He said "hi"" gives just He said and a space. An empty pair of
  // quotes is an empty value, while a missing closing quote is no value.
  const Case cases[] = {
      {"TITLE \"Album\"", "TITLE", "Album"},
      {"FILE \"disc.flac\" WAVE", "FILE", "disc.flac"},
      {"TITLE \"\"", "TITLE", ""},
      {"TITLE \"He said \"hi\"\"", "TITLE", "He said "},
      {"TITLE \"open", "TITLE", std::nullopt},
      {"TITLE Album", "TITLE", std::nullopt},
      {"TITLE  \"Album\"", "TITLE", std::nullopt},
      {"TITLEX \"Album\"", "TITLE", std::nullopt},
      {"REM TITLE \"Album\"", "TITLE", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cue_quoted_value(c.line, c.keyword), c.value) << c.line;
  }
}

TEST(ParseCueContent, ThreeTracksGetEndsAndDurations) {
  CueSheet sheet = parse(
      "REM GENRE Pop\r\n"
      "PERFORMER \"Sheet Artist\"\r\n"
      "TITLE \"Sheet\"\r\n"
      "FILE \"album.flac\" WAVE\r\n"
      "  TRACK 01 AUDIO\r\n"
      "    TITLE \"One\"\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n"
      "    TITLE \"Two\"\r\n"
      "    PERFORMER \"Guest\"\r\n"
      "    INDEX 00 02:58:00\r\n"
      "    INDEX 01 03:00:00\r\n"
      "  TRACK 07 AUDIO\r\n"
      "    INDEX 01 06:40:00\r\n");
  EXPECT_EQ(sheet.title, "Sheet");
  EXPECT_EQ(sheet.performer, "Sheet Artist");
  EXPECT_EQ(sheet.file_name, "album.flac");
  EXPECT_EQ(sheet.cue_path, "x.cue");
  ASSERT_EQ(sheet.tracks.size(), 3u);
  const auto& t = sheet.tracks;
  // Numbers come from the TRACK line, not from the position: the third track is 7.
  EXPECT_EQ(t[0].track_number, 1u);
  EXPECT_EQ(t[0].title, "One");
  EXPECT_EQ(t[0].performer, std::nullopt);  // no fallback to the sheet's performer
  EXPECT_EQ(t[1].performer, "Guest");
  EXPECT_EQ(t[2].title, "Track 7");
  EXPECT_EQ(t[1].start_time, 180.0);  // INDEX 01, not INDEX 00
  EXPECT_EQ(t[1].index_time, 180.0);
  EXPECT_EQ(t[0].end_time, 180.0);
  EXPECT_EQ(t[0].duration, 180.0);
  // The next track's INDEX 01 is 06:40:00, or 6 * 60 + 40 = 400, and 400 - 180 leaves 220.
  EXPECT_EQ(t[1].end_time, 400.0);
  EXPECT_EQ(t[1].duration, 220.0);
  EXPECT_EQ(t[2].start_time, 400.0);
  EXPECT_EQ(t[2].end_time, std::nullopt);
  EXPECT_EQ(t[2].duration, std::nullopt);
}

TEST(ParseCueContent, LineRules) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> title;
    std::optional<std::string> performer;
    // Not optional, unlike the two above: a sheet with no FILE line and one whose FILE value was
    // cleared both give an empty string.
    std::string file_name;
    std::vector<std::string> track_titles;
  };
  // A later line of the same kind replaces the earlier one even when it has no quoted value, so
  // TITLE B resets the title to null. Keywords are case-sensitive. The number 4294967296 is 2^32,
  // one more than 32 unsigned bits can hold, so that line starts no track and the TITLE after it
  // goes to the sheet.
  const Case cases[] = {
      // The byte-order mark is no white space: the first line no longer begins with PERFORMER.
      {"bom", "\xEF\xBB\xBFPERFORMER \"P\"\nTITLE \"T\"\n", "T", std::nullopt, "", {}},
      {"last_title_wins", "TITLE \"A\"\nTITLE \"B\"\n", "B", std::nullopt, "", {}},
      {"unquoted_title_clears", "TITLE \"A\"\nTITLE B\n", std::nullopt, std::nullopt, "", {}},
      {"last_file_wins", "FILE \"a.wav\" WAVE\nFILE \"b.wav\" WAVE\n", {}, {}, "b.wav", {}},
      {"unquoted_file_clears", "FILE \"a.wav\" WAVE\nFILE b.wav\n", {}, {}, "", {}},
      {"indented_and_lf_only",
       "   TITLE \"Indented\"   \n\tPERFORMER \"Tab\"",
       "Indented",
       "Tab",
       "",
       {}},
      {"comments_and_case", "; TITLE \"no\"\ntitle \"no\"\nTITLE \"yes\"", "yes", {}, "", {}},
      // A bad TRACK line ends the current track and starts none: TITLE goes to the sheet.
      {"bad_track_number",
       "TRACK 01 AUDIO\nTITLE \"One\"\nTRACK AA AUDIO\nTITLE \"Sheet\"\n",
       "Sheet",
       {},
       "",
       {"One"}},
      {"plus_track_number", "TRACK +3 AUDIO\n", {}, {}, "", {"Track 3"}},
      {"track_number_too_big", "TRACK 4294967296 AUDIO\nTITLE \"S\"", "S", {}, "", {}},
      {"track_alone", "TRACK\nTRACK 1\n", {}, {}, "", {"Track 1"}},
      {"title_after_track", "TITLE \"S\"\nTRACK 01 AUDIO\nTITLE \"T\"\n", "S", {}, "", {"T"}},
      {"track_title_in_quotes",
       "TRACK 01 AUDIO\nTITLE \"He said \"hi\"\"\n",
       {},
       {},
       "",
       {"He said "}},
  };
  for (const auto& c : cases) {
    CueSheet sheet = parse(c.text);
    EXPECT_EQ(sheet.title, c.title) << c.name;
    EXPECT_EQ(sheet.performer, c.performer) << c.name;
    EXPECT_EQ(sheet.file_name, c.file_name) << c.name;
    // Comparing whole lists also catches a wrong number of tracks, without indexing past the end.
    std::vector<std::string> titles;
    for (const auto& t : sheet.tracks) titles.push_back(t.title);
    EXPECT_EQ(titles, c.track_titles) << c.name;
  }
}

TEST(ParseCueContent, MissingIndexAndDuplicateNumbers) {
  CueSheet sheet = parse(
      "TRACK 01 AUDIO\n INDEX 01 00:10:00\n"
      "TRACK 02 AUDIO\n"  // no INDEX 01: starts at 0
      "TRACK 02 AUDIO\n INDEX 01 00:30:00\n");
  ASSERT_EQ(sheet.tracks.size(), 3u);
  EXPECT_EQ(sheet.tracks[1].start_time, 0.0);
  // Track one starts at 10 and ends where track two starts, at 0, so its duration is 0 - 10. Code
  // that uses durations must allow for negative ones.
  EXPECT_EQ(sheet.tracks[0].duration, -10.0);  // not sorted, not checked
  // Repeated numbers are neither merged nor refused, so a track number is no unique key.
  EXPECT_EQ(sheet.tracks[1].track_number, 2u);
  EXPECT_EQ(sheet.tracks[2].track_number, 2u);
  EXPECT_EQ(sheet.tracks[1].duration, 30.0);
}

TEST(ParseCueContent, BadIndexTimeFailsTheWholeSheet) {
  // Seconds run from 0 to 59. One bad time discards the tracks already read too, as the result
  // holds an error in place of a sheet.
  auto sheet = parse_cue_content("TRACK 01 AUDIO\n  INDEX 01 00:60:00\n", "x.cue");
  ASSERT_FALSE(sheet.ok());
  EXPECT_EQ(sheet.error(), "Seconds must be < 60, got 60");
  // INDEX 01 outside a track and other index numbers are ignored.
  EXPECT_TRUE(parse_cue_content("INDEX 01 bad\nTRACK 1\nINDEX 02 bad\n", "x").ok());
  // White space around the time is dropped before it is parsed.
  auto spaced = parse_cue_content("TRACK 1\nINDEX 01    00:01:00   \n", "x");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->tracks[0].start_time, 1.0);
}

TEST(ParseCueContent, EmptyAndTracklessSheetsParse) {
  EXPECT_TRUE(parse("").tracks.empty());
  EXPECT_TRUE(parse("REM nothing\nPERFORMER\n").tracks.empty());
  EXPECT_EQ(parse("PERFORMER\n").performer, std::nullopt);
}

// Gives each test its own temporary directory and removes it with its contents afterwards, so file
// names cannot clash between tests.
class CueFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place and returns a pointer into this string, so
    // it must be writable; dir_ takes a copy before it goes out of scope.
    std::string pattern = (std::filesystem::temp_directory_path() / "vedided-cue-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // path is returned. Binary mode keeps them unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

TEST_F(CueFileTest, ReadsUtf8Files) {
  auto path = write("a.cue", "TITLE \"专辑\"\nTRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
  auto sheet = parse_cue_file(path);
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  EXPECT_EQ(sheet->title, "专辑");
  EXPECT_EQ(sheet->cue_path, path.string());
}

TEST_F(CueFileTest, ReadFailures) {
  // Not UTF-8: C4 needs a byte from 80 to BF after it, and E3 is not one.
  auto gbk = write("gbk.cue", "TITLE \"\xc4\xe3\xba\xc3\"\n");
  auto r = parse_cue_file(gbk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读取 CUE 文件失败: stream did not contain valid UTF-8");

  auto missing = parse_cue_file(dir_ / "missing.cue");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "读取 CUE 文件失败: No such file or directory");

  auto folder = parse_cue_file(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_THAT(folder.error(), StartsWith("读取 CUE 文件失败: "));

  // The parser's error passes without the read prefix.
  auto bad_time = write("bad.cue", "TRACK 01 AUDIO\nINDEX 01 01:02\n");
  // The time 01:02 has two parts where minutes, seconds and frames are needed.
  auto t = parse_cue_file(bad_time);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "Invalid time format: 01:02");
}

TEST_F(CueFileTest, FifosDevicesAndHugeFilesAreRefusedWithoutWaiting) {
  // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here, so
  // waiting would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.cue").c_str(), 0644), 0);
  auto huge = write("huge.cue", "");
  std::filesystem::resize_file(huge, kMaxCueSheetBytes + 1);  // sparse: no disk use
  auto at_cap = write("cap.cue", "");
  // The limit is inclusive: a file of exactly this size is read, and one byte more is refused.
  std::filesystem::resize_file(at_cap, kMaxCueSheetBytes);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {(dir_ / "pipe.cue").string(), "读取 CUE 文件失败: Not a regular file (FIFO)"},
      {"/dev/zero", "读取 CUE 文件失败: Not a regular file (character device)"},
      {dir_.string(), "读取 CUE 文件失败: Is a directory"},
      {huge.string(), "读取 CUE 文件失败: File too large"},
  };
  for (const auto& c : cases) {
    auto sheet = parse_cue_sheet_command(c.path);
    ASSERT_FALSE(sheet.ok()) << c.path;
    EXPECT_EQ(sheet.error(), c.error);
  }
  EXPECT_TRUE(parse_cue_sheet_command(at_cap.string()).ok());  // NULs only: a sheet of no lines
}

TEST_F(CueFileTest, CommandRepliesWithOrderedJson) {
  auto path = write("c.cue",
                    "TITLE \"A \\\"q\\\"\"\nFILE \"f.wav\" WAVE\nTRACK 01 AUDIO\n"
                    "PERFORMER \"P\"\nINDEX 01 03:20:50\nTRACK 02 AUDIO\nINDEX 01 03:30:00\n");
  auto sheet = parse_cue_sheet_command(path.string());
  ASSERT_TRUE(sheet.ok()) << sheet.error();
  // An exact match, so key order and number format are fixed too. The start 03:20:50 is 200 +
  // 50/75 = 200.666..., and 210 minus that gives 9.333333333333343, where the last digits are
  // double rounding. Whole seconds keep their .0, and absent values are written as null.
  EXPECT_EQ(to_json_text(*sheet),
            "{\"title\":\"A \\\\\",\"performer\":null,\"fileName\":\"f.wav\",\"tracks\":["
            "{\"trackNumber\":1,\"title\":\"Track 1\",\"performer\":\"P\","
            "\"startTime\":200.66666666666666,\"endTime\":210.0,"
            "\"duration\":9.333333333333343,\"indexTime\":200.66666666666666},"
            "{\"trackNumber\":2,\"title\":\"Track 2\",\"performer\":null,\"startTime\":210.0,"
            "\"endTime\":null,\"duration\":null,\"indexTime\":210.0}],\"cuePath\":\"" +
                path.string() + "\"}");
  auto missing = parse_cue_sheet_command((dir_ / "none.cue").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("读取 CUE 文件失败"));
}

TEST(CueJson, NonFiniteTimesAreNull) {
  // The parser accepts nan and inf as minutes, but JSON has no such numbers. Track one starts at
  // nan and ends at inf, which makes its duration nan, so all of its times are written as null.
  auto sheet = parse_cue_content("TRACK 1\nINDEX 01 nan:0:0\nTRACK 2\nINDEX 01 inf:0:0\n", "p");
  ASSERT_TRUE(sheet.ok());
  EXPECT_THAT(to_json_text(*sheet),
              HasSubstr("\"startTime\":null,\"endTime\":null,\"duration\":null,"
                        "\"indexTime\":null}"));
}

}  // namespace
}  // namespace vedided::cue_parser
