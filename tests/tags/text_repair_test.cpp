/*
 * Checks the steps that turn raw tag text into usable fields. Text with too many Latin-1
 * characters for its length is turned back into bytes and decoded again as Chinese text; a reading
 * that is still garbled is dropped and the original stands. Either way the result has its white
 * space normalised. Repairs report to stderr, so the tests capture it, and each capture must be
 * ended before the next one starts.
 */
#include "tags/text_repair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "test_support/text_tables.h"

namespace vedided::tags {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct CleanCase {
  const char* text;
  bool clean;
};

// Text is clean while it has at most one counted character per 10 bytes of UTF-8. In "Café del
// Mar" the é takes 2 bytes of 13, so 1 is within the limit; "Café" alone has 1 in 5 bytes and
// fails.
TEST(LooksClean, CountsLatin1LettersAgainstUtf8Bytes) {
  const CleanCase cases[] = {
      {"", true},
      {"abc", true},
      {"Café del Mar", true},  // 1 counted character, 13 bytes
      {"Café", false},         // 1 counted character, 5 bytes
      {"ÄãºÃ", false},         // 4 counted characters, 8 bytes
      {"aaaaaaaaé", true},     // exactly one per 10 bytes
      {"aaaaaaaé", false},     // 9 bytes
      {"\u00a0\u00a0", true},  // U+00A0 is not counted
      {"你好", true},          // above U+00FF: not counted
      {"\u00ff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_clean(c.text), c.clean) << c.text;
}

struct NormalizeCase {
  const char* in;
  const char* out;
};

// Controls must become spaces before runs are collapsed and the ends trimmed: "\x01\x02x\x1f"
// turns into two spaces, x and a space, then "x". The literal with \x7f is split because a
// following b would be read as part of the hex escape.
TEST(NormalizeTagText, ControlsBecomeSpacesAndWhiteSpaceCollapses) {
  const NormalizeCase cases[] = {
      {"A\tB\r\n  C", "A B C"},
      {"\x01", ""},
      {"\x01\x02x\x1f", "x"},
      {"a\u0085b", "a b"},
      {"a\x7f"
       "b",
       "a b"},
      {"a\u009fb", "a b"},
      {"a\u3000\u00a0b", "a b"},
      {"  lead and trail  ", "lead and trail"},
      {"你好 世界", "你好 世界"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tag_text(c.in), c.out) << c.in;
}

struct RepairCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* trimmed;
  const char* expected;
  std::vector<std::string> logged;      // lines that must appear
  std::vector<std::string> not_logged;  // fragments that must not appear
};

class RepairText : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairText, RepairsOrKeepsWithDiagnostics) {
  const RepairCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  // The quotes in the path check that the log escapes them.
  std::string result = repair_text(c.trimmed, "title", "/music/a \"b\".mp3");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.expected);
  for (const auto& line : c.logged) EXPECT_THAT(log, HasSubstr(line));
  // The fragment "乱码:" with its colon matches the lines about a reading still garbled, but not the
  // detection line, where a space follows 乱码.
  for (const auto& frag : c.not_logged) EXPECT_THAT(log, Not(HasSubstr(frag)));
}

// GBK is tried first and GB18030 only if that fails or stays garbled. "Café" becomes 43 61 66 E9,
// and E9 opens a pair that never ends, so both decoders fail. A byte order mark overrides GBK,
// though the log still names GBK: ÿþ`O}Y is FF FE 60 4F 7D 59, little-endian UTF-16 for 你好.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairText,
    ::testing::Values(
        RepairCase{"GbkAsLatin1",
                   "ÄãºÃ",
                   "你好",
                   {"[ENCODING] 检测到乱码 [title] 文件: \"/music/a \\\"b\\\".mp3\"",
                    "[ENCODING] 原始文本 (len=8): \"ÄãºÃ\"",
                    "[ENCODING] 字节序列 (len=4): [196, 227, 186, 195]",
                    "[ENCODING] 字节序列 (hex): c4e3bac3",
                    "[ENCODING] GBK解码成功 [title]: \"ÄãºÃ\" -> \"你好\""},
                   {"GB18030", "无法修复"}},
        RepairCase{"CleanTextUntouched", "Café del Mar", "Café del Mar", {}, {"[ENCODING]"}},
        RepairCase{"TrailingLeadByte",
                   "Café",
                   "Café",
                   {"[ENCODING] GBK解码失败", "[ENCODING] GB18030解码失败",
                    "[ENCODING] 无法修复，返回原文本"},
                   {"成功"}},
        // A8 A6 decodes to é: valid, but still one counted character in 2 bytes.
        RepairCase{"StillGarbledAfterDecoding",
                   "¨¦",
                   "¨¦",
                   {"[ENCODING] GBK解码后仍包含乱码: \"é\"",
                    "[ENCODING] GB18030解码后仍包含乱码: \"é\"", "[ENCODING] 无法修复，返回原文本"},
                   {}},
        RepairCase{"Utf8ByteOrderMark", "ï»¿abc", "abc", {"GBK解码成功 [title]"}, {}},
        RepairCase{"Utf16LeByteOrderMark", "ÿþ`O}Y", "你好", {"GBK解码成功"}, {}},
        RepairCase{"RepairedTextIsNormalised", "ÄãºÃ\tÊÀ½ç", "你好 世界", {"GBK解码成功"}, {}},
        RepairCase{"CleanTextNormalised", "A\tB\r\n  C", "A B C", {}, {"[ENCODING]"}},
        // A reading that decodes but is no Chinese text is rejected, and the name stands.
        RepairCase{
            "AccentedNameStands",
            "Björk",
            "Björk",
            {"[ENCODING] 字节序列 (hex): 426af6726b", "[ENCODING] GBK解码后仍包含乱码: \"Bj鰎k\"",
             "[ENCODING] GB18030解码后仍包含乱码: \"Bj鰎k\"", "[ENCODING] 无法修复，返回原文本"},
            {"成功"}},
        // Characters above U+00FF were never one byte each: no byte string, no diagnostics.
        RepairCase{"AboveLatin1Stands", "Antonín  Dvořák", "Antonín Dvořák", {}, {"[ENCODING]"}},
        RepairCase{"MixedWithLatin",
                   "Jay Chou ÖÜ½ÜÂ×",
                   "Jay Chou 周杰伦",
                   {"[ENCODING] GBK解码成功 [title]: \"Jay Chou ÖÜ½ÜÂ×\" -> \"Jay Chou 周杰伦\""},
                   {"乱码:"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepairText, CorrectNamesStandAndGbkReadAsLatin1IsRepaired) {
  ::testing::internal::CaptureStderr();
  for (const char* name : test_support::kAccentedNames) {
    EXPECT_EQ(repair_text(name, "artist", "x.mp3"), name);
  }
  for (const auto& c : test_support::kChineseTexts) {
    // Each GBK byte becomes the character with the same code, which is the damage repair_text has
    // to undo.
    const std::string misread = test_support::latin1_reading(test_support::bytes_of_hex(c.gbk_hex));
    EXPECT_EQ(repair_text(misread, "title", "x.mp3"), c.text) << misread;
    EXPECT_EQ(repair_text(c.text, "title", "x.mp3"), c.text);
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(RepairMojibake, TakesFirstKeyWithNonBlankText) {
  TagContents tag;
  tag.tag_type = TagType::kId3v2;
  // The title holds only white space, so the search moves on to the subtitle, which is trimmed.
  // The order of keys decides, and the group is not reached.
  tag.items = {{"TrackTitle", true, " \u3000 "},
               {"TrackSubtitle", true, "  Subtitle  "},
               {"ContentGroup", true, "Group"}};
  const std::array keys{ItemKey::kTrackTitle, ItemKey::kTrackSubtitle, ItemKey::kContentGroup};
  EXPECT_EQ(repair_mojibake(tag, keys, "title", "x.mp3"), "Subtitle");

  const std::array none{ItemKey::kAlbumTitle, ItemKey::kOriginalAlbumTitle};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(repair_mojibake(tag, none, "album", "x.mp3"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Control characters are not white space: they survive the trim and normalise to empty text.
  tag.items = {{"TrackTitle", true, "\x01"}, {"TrackSubtitle", true, "Subtitle"}};
  // The title counts as found, so the result is empty text rather than nullopt, and the subtitle
  // is not used instead.
  EXPECT_EQ(repair_mojibake(tag, keys, "title", "x.mp3"), "");

  // Binary items never give text.
  tag.items = {{"TrackTitle", false, "abc"}};
  EXPECT_EQ(repair_mojibake(tag, keys, "title", "x.mp3"), std::nullopt);
}

struct TrackNumberCase {
  const char* text;
  std::optional<uint32_t> number;
};

// White space around the number is trimmed, including U+3000 and U+00A0; then one plus may precede
// ASCII digits that must fill the rest. 4294967295 is the largest uint32_t, so one more gives
// nullopt instead of wrapping to 0, which is itself a valid number.
TEST(ParseTrackNumber, UnsignedDecimalWithOptionalPlus) {
  const TrackNumberCase cases[] = {
      {"07", 7},
      {"+7", 7},
      {" 7 ", 7},
      {"\u30007\u00a0", 7},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"7a", std::nullopt},
      {"-7", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"3/12", std::nullopt},
      {"++7", std::nullopt},
      {"7 8", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_track_number(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace vedided::tags
