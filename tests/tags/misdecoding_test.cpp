#include "tags/misdecoding.h"

#include <gtest/gtest.h>

#include "test_support/text_tables.h"

namespace vedided::tags {
namespace {

using test_support::bytes_of_hex;

struct ScriptCase {
  const char* text;
  bool latin;
};

TEST(ReadsAsLatinScript, AccentedWordsAgainstLatin1ReadingsOfGbk) {
  const ScriptCase cases[] = {
      {"", true},
      {"abc", true},
      {"Björk", true},
      {"Mötley Crüe", true},
      {"DÉJÀ VU", true},
      {"Ó gente da minha terra", true},
      {"Þú og ég", true},  // two accented letters alone, beside other words
      {"Coração", true},
      {"Grüße", true},
      {"¿Quién será?", true},
      {"«Oye»", true},
      {"Rock´n´Roll", true},
      {"Col·lecció", true},
      {"1º Ato", true},
      {"36°C", true},  // a degree sign or an ordinal indicator after a digit
      {"-18°C", true},
      {"1°Maggio", true},
      {"3ºB", true},
      {"1ªA", true},
      {"ÉÉ", true},  // one accented letter said again
      {"ÖÖÖÖ", true},
      {"2×LP", true},  // a sign of numbers or measures between a digit and a letter
      {"3×CD", true},
      {"A×B", true},
      {"100µs", true},
      {"5µF", true},
      {"x²y", true},  // a superscript digit after a letter
      {"m²K", true},
      {"2½Men", true},
      {"¼Tone", true},  // opening a word
      {"°C", true},
      {"°F", true},
      {"at °C", true},
      {"ÄÖ", true},  // a short run of accented capitals sharing their mark or their base letter
      {"ÉÈ", true},
      {"ÄÖÜ", true},
      {"ÄãºÃ", false},                   // 你好: a symbol between accented letters, a case jumble
      {"Íõ·Æ", false},                   // 王菲
      {"\u008f\u0088\u008cWÓÑ", false},  // 張學友: C1 controls
      {"ÎåÔÂÌì", false},                 // 五月天: no unaccented letter in the word
      {"AÃæ", false},                    // A面: an accented capital inside a mixed word
      {"ÂXñi", false},                   // an accented small letter after two capitals
      {"ChouÖÜ", false},                 // a capital after a small letter
      {"º~", false},                     // a symbol before a trail byte
      {"Ê_", false},                     // an accented letter before a trail byte
      {"çà", false},                     // 玎: two accented letters and nothing else
      {"ÎÒ", false},                     // 我: accented capitals sharing neither base nor mark
      {"ÀÉ", false},                     // 琅
      {"ÄÖÎ", false},                    // three, of which one shares nothing
      {"ÄÖÄÖÄ", false},                  // five: no short run
      {"ÆÄ", false},                     // a capital without a mark
      {"A°C", false},                    // "A癈": a degree sign after a letter
      {"A½B", false},                    // a fraction after a letter
      {"2µ_", false},                    // a sign before a trail byte that is no letter
      {"3·B", false},                    // 3稡: a middle dot after a digit
  };
  for (const auto& c : cases) EXPECT_EQ(reads_as_latin_script(c.text), c.latin) << c.text;
}

struct GbkCase {
  const char* hex;
  bool chinese;
};

TEST(ReadsAsGbkChinese, PairsOfDefinedAreasOutsideWords) {
  const GbkCase cases[] = {
      {"c4e3bac3", true},                  // 你好
      {"472e452e4d2eb5cbd7cfc6e5", true},  // G.E.M.邓紫棋
      {"8f888c57d3d1", true},     // 張學友: GBK's own characters, one with an ASCII trail
      {"4b20b8e8", true},         // K 歌
      {"a1b6a1b7", true},         // 《》 punctuation
      {"efbbbf616263", true},     // a UTF-8 byte-order mark
      {"fffe604f", true},         // a UTF-16LE byte-order mark
      {"616263", false},          // nothing above 0x7F
      {"426af6726b", false},      // Björk: 鰎 between j and k
      {"4d616ee5616e61", false},  // Manåana: between letters
      {"80", false},              // the euro sign
      {"aaa1", false},            // user-defined areas
      {"fea1", false},
      {"a140", false},
      {"81308130", false},  // a four-byte sequence
      {"c4", false},        // a lead byte alone
      {"c420", false},      // a lead byte before a space
      {"c4ff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reads_as_gbk_chinese(bytes_of_hex(c.hex)), c.chinese) << c.hex;
  }
}

}  // namespace
}  // namespace vedided::tags
