#include "tags/track_tags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>

#include <fstream>

#include "common/unique_fd.h"
#include "tag_fixture.h"
#include "tags/tagged_file.h"
#include "test_support/tag_forms.h"
#include "test_support/text_tables.h"

namespace vedided::tags {
namespace {

using testing::fixture;
using ::testing::HasSubstr;
using testing::TempDir;

struct FormatCase {
  const char* file;
  TrackTags expected;
};

const TrackTags kChinese{"你好世界", "周杰伦", "范特西", "2019-05-01", "流行", 3};

class ReadTrackTags : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReadTrackTags, ReadsThePrimaryTag) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(read_track_tags(fixture(c.file)), c.expected);
  const UniqueFd file(::open(fixture(c.file).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  BasicTags basic = read_basic_tags_at(file.get(), fixture(c.file));
  EXPECT_EQ(basic.title, c.expected.title);
  EXPECT_EQ(basic.artist, c.expected.artist);
  EXPECT_EQ(basic.album, c.expected.album);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadTrackTags,
    ::testing::Values(
        // ID3v2.4 with TRCK 3/12 and the recording date as the year.
        FormatCase{"tagged.mp3", kChinese},
        // ADTS with a leading ID3v2 tag, read through the MPEG reader.
        FormatCase{"tagged.aac", kChinese},
        // WAV with an ID3v2 chunk beside a RIFF INFO list: the ID3v2 chunk is primary.
        FormatCase{"tagged.wav", kChinese},
        FormatCase{"tagged.m4a", {"你好世界", "周杰伦", "范特西", "2001", "流行", 3}},
        FormatCase{"tagged.flac", {"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3}},
        FormatCase{"tagged.ogg", {"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3}},
        // Opus, FLAC and Speex streams named ".ogg".
        FormatCase{"tagged_opus.ogg", {"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3}},
        FormatCase{"tagged_flac.ogg", {"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3}},
        FormatCase{"tagged_speex.ogg", {"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3}},
        // YEAR comes before DATE.
        FormatCase{"tagged.opus", {"你好世界", "周杰伦", "范特西", "1999", "流行", 3}},
        // APE tag of a WavPack file; Track 5/9 gives 5.
        FormatCase{"tagged.wv", {"你好世界", "周杰伦", "范特西", "2003", "流行", 5}},
        // GBK bytes in Latin-1 frames are repaired; Café stays; TRCK 07 gives 7.
        FormatCase{"gbk.mp3", {"你好", "王菲", "Café", std::nullopt, "Café del Mar", 7}},
        // Blank title: the subtitle; no artist: the album artist; the original album; +7.
        FormatCase{"fallback.mp3",
                   {"副标题", "Album Artist", "Original Album", std::nullopt, std::nullopt, 7}},
        // MP4 freeform SUBTITLE and LYRICIST.
        FormatCase{"fallback.m4a", {"Freeform subtitle", "Lyricist", {}, {}, {}, {}}},
        // A RIFF INFO list is no primary tag; a FLAC file without Vorbis comments has none.
        FormatCase{"info_only.wav", {}}, FormatCase{"no_tag.flac", {}},
        // A version 2.2 year, day and time read as one date, as version 2.3's are.
        FormatCase{"writers/date_v22.mp3", {"Title", "Artist", "Album", "2001-05-06", {}, {}}},
        FormatCase{"writers/date_time_v22.mp3",
                   {"Title", "Artist", "Album", "2001-05-06T12:30", {}, {}}},
        FormatCase{"writers/time_without_day_v22.mp3",
                   {"Title", "Artist", "Album", "2001", {}, {}}},
        // A grouped album read past its group byte (not as the byte taken for UTF-16), in both
        // versions' flag layouts and behind a data length indicator.
        FormatCase{"writers/grouped_v23.mp3", {"Title", "Artist", "Ext Album", {}, {}, {}}},
        FormatCase{"writers/grouped_v24.mp3", {"Title", "Artist", "Ext Album", {}, {}, {}}},
        FormatCase{"writers/grouped_v24_length.mp3", {"Title", "Artist", "Ext Album", {}, {}, {}}}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& c : name) {
        if (c == '.' || c == '/') c = '_';
      }
      return name;
    });

// Files written by the tag library in each form a tagger writes, read back as the scan reads them.
class TagForms : public ::testing::TestWithParam<test_support::TagForm> {
 protected:
  // The title and artist read back from a file of this form holding `text` in both.
  std::pair<std::optional<std::string>, std::optional<std::string>> round_trip(
      const std::string& text) {
    auto path =
        dir_.path() / (std::to_string(files_++) + test_support::tag_form_extension(GetParam()));
    EXPECT_TRUE(test_support::write_tag_form(path, GetParam(), text, text)) << text;
    TrackTags tags = read_track_tags(path);
    return {tags.title, tags.artist};
  }
  TempDir dir_;
  int files_ = 0;
};

TEST_P(TagForms, CorrectNamesReadBackExactly) {
  const bool latin1 = GetParam() == test_support::TagForm::kId3v23Latin1;
  ::testing::internal::CaptureStderr();
  for (const char* name : test_support::kAccentedNames) {
    if (latin1 && !test_support::latin1_bytes(name)) continue;  // the form cannot hold it
    auto [title, artist] = round_trip(name);
    EXPECT_EQ(title, name);
    EXPECT_EQ(artist, name);
  }
  for (const auto& c : test_support::kChineseTexts) {
    if (latin1) continue;
    auto [title, artist] = round_trip(c.text);
    EXPECT_EQ(title, c.text);
    EXPECT_EQ(artist, c.text);
  }
  ::testing::internal::GetCapturedStderr();
}

// In the Latin-1 form the GBK bytes themselves are in the file; in the others the text of their
// Latin-1 reading (encoded a second time).
TEST_P(TagForms, GbkReadAsLatin1IsRepaired) {
  ::testing::internal::CaptureStderr();
  for (const auto& c : test_support::kChineseTexts) {
    auto [title, artist] =
        round_trip(test_support::latin1_reading(test_support::bytes_of_hex(c.gbk_hex)));
    EXPECT_EQ(title, c.text);
    EXPECT_EQ(artist, c.text);
  }
  ::testing::internal::GetCapturedStderr();
}

INSTANTIATE_TEST_SUITE_P(Forms, TagForms, ::testing::ValuesIn(test_support::kTagForms),
                         [](const auto& info) { return test_support::tag_form_name(info.param); });

TEST(ReadTrackTags, UnreadableFilesGiveAbsentFields) {
  TempDir dir;
  std::ofstream(dir.path() / "garbage.flac") << "not a flac file at all";
  std::ofstream(dir.path() / "notes.txt") << "TITLE";
  EXPECT_EQ(read_track_tags(dir.path() / "garbage.flac"), TrackTags{});
  EXPECT_EQ(read_track_tags(dir.path() / "notes.txt"), TrackTags{});
  EXPECT_EQ(read_track_tags(dir.path() / "missing.mp3"), TrackTags{});
}

TEST(ReadTrackTags, ExtensionIsMatchedWithoutCase) {
  TempDir dir;
  auto upper = dir.copy("tagged.flac", "Song.FLAC");
  EXPECT_EQ(read_track_tags(upper).title, "你好世界");
}

TEST(ReadTrackTags, LogsTheRepairOfAFile) {
  ::testing::internal::CaptureStderr();
  read_track_tags(fixture("gbk.mp3"));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[ENCODING] 检测到乱码 [title] 文件: \"" +
                             fixture("gbk.mp3").string() + "\"\n"));
  EXPECT_THAT(log, HasSubstr("[ENCODING] GBK解码成功 [artist]: \"Íõ·Æ\" -> \"王菲\"\n"));
}

// Writes Vorbis comments into a copy of the untagged FLAC fixture.
std::filesystem::path flac_with(const TempDir& dir, const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& fields) {
  auto path = dir.copy("no_tag.flac", name);
  TagLib::FLAC::File file(path.c_str());
  for (const auto& [key, value] : fields) {
    file.xiphComment(true)->addField(key, TagLib::String(value, TagLib::String::UTF8), false);
  }
  EXPECT_TRUE(file.save());
  return path;
}

TEST(ReadEmbeddedCue, FindsSheetsInAnyTagOfEligibleFiles) {
  ::testing::internal::CaptureStderr();
  auto flac = read_embedded_cue(fixture("tagged.flac"));
  auto wv = read_embedded_cue(fixture("tagged.wv"));
  auto info = read_embedded_cue(fixture("info_only.wav"));  // INFO comment, not the primary tag
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(flac && wv && info);
  EXPECT_TRUE(flac->starts_with("PERFORMER \"群星\"\nTITLE"));
  EXPECT_TRUE(flac->ends_with("INDEX 01 00:00:40"));  // trimmed
  EXPECT_THAT(*wv, HasSubstr("FILE \"tagged.wv\" WAVE"));
  EXPECT_TRUE(info->starts_with("FILE \"info_only.wav\""));
  EXPECT_THAT(log, HasSubstr("[EMBEDDED_CUE] 从 \"" + fixture("tagged.flac").string() +
                             "\" 找到内嵌 CUE (178 字符, key: CUESHEET)\n"));
  EXPECT_THAT(log, HasSubstr("(176 字符, key: CUESHEET)\n"));  // APE "Cuesheet", upper-cased
  EXPECT_THAT(log, HasSubstr("key: COMMENT)\n"));
}

TEST(ReadEmbeddedCue, OtherExtensionsAreNotOpened) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_embedded_cue(fixture("tagged.mp3")), std::nullopt);
  EXPECT_EQ(read_embedded_cue(dir.path() / "missing.mp3"), std::nullopt);
  EXPECT_EQ(read_embedded_cue(dir.path() / "noextension"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ReadEmbeddedCue, ReadFailureIsLogged) {
  TempDir dir;
  auto missing = dir.path() / "missing.flac";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_embedded_cue(missing), std::nullopt);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[EMBEDDED_CUE] 读取文件失败 \"" + missing.string() + "\": "));
}

struct ItemCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> sheet;
};

TEST(ReadEmbeddedCue, QualifyingItems) {
  const ItemCase cases[] = {
      // An ordinary comment that mentions TRACK is taken for a sheet.
      {"comment", {{"COMMENT", "  best TRACK ever  "}}, "best TRACK ever"},
      {"lower", {{"COMMENT", "best track ever"}}, std::nullopt},
      {"blank", {{"CUESHEET", "   "}}, std::nullopt},
      {"other_key", {{"DESCRIPTION", "TRACK 01 AUDIO"}}, std::nullopt},
      {"raw_cue_key", {{"MY_CUE_DATA", "TRACK 01"}}, "TRACK 01"},
      // The first qualifying item in the reader's order ends the search (fields sort by name).
      {"first", {{"CUESHEET", "no sheet"}, {"COMMENT", "TRACK A"}, {"ZCUE", "TRACK B"}}, "TRACK A"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto path = flac_with(dir, std::string(c.name) + ".flac", c.fields);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_embedded_cue(path), c.sheet) << c.name;
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace vedided::tags
