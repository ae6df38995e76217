#include "online_metadata/lrc_text.h"

#include <gtest/gtest.h>

namespace vedided::online_metadata {
namespace {

TEST(LrcToPlainText, Table) {
  struct Case {
    const char* lrc;
    const char* plain;
  } cases[] = {
      {"", ""},
      {"[00:12.34]Hello", "Hello"},
      {"[00:12.34][01:02.50] Hello \n", "Hello"},
      {"[00:01.00]a\r\n[00:02.00]b\r\n", "a\nb"},  // CRLF as LF
      {"[00:01.00]a\n[00:02.00]b\n", "a\nb"},
      {"[00:01.00]\n\n   \n[00:02.00][00:03.00]\nx", "x"},  // empty and stamp-only lines vanish
      {"[ti:Title]\n[ar:Someone]", "[ti:Title]\n[ar:Someone]"},
      {"[01:02]Text", "[01:02]Text"},        // no fraction: not a stamp
      {"[01:02:03]Text", "[01:02:03]Text"},  // three colon parts
      {"[01:02,03]Text", "[01:02,03]Text"},  // the fraction's mark is a full stop only
      {"[1:2.3]a[04:05.678]b", "ab"},        // stamps anywhere, any digit count
      {"[incomplete", ""},                   // begins with "[" and has no "]"
      {"  [incomplete", ""},                 // ... after trimming
      {"x [incomplete", "x [incomplete"},
      {"[[00:01.00]x", "[x"},  // a stamp right after a lone "["
      {"[00:01.00]]x", "]x"},
      {"[\uff10\uff11:\uff12\uff13.\uff14\uff15]全角", "全角"},  // full-width digits
      {"[\u0660\u0661:\u0662\u0663.\u0664]عربي", "عربي"},        // Arabic-Indic digits
      {"[\u4e00:\u4e8c.\u4e09]x", "[\u4e00:\u4e8c.\u4e09]x"},    // CJK numerals are no digits
      {"[00:01.00]\u3000歌词\u3000\u00a0", "歌词"},              // Unicode White_Space trimmed
      {"\u200b[00:01.00]x", "\u200bx"},                          // zero width space is not
      {"a\n\n\nb\n", "a\nb"},
      {"\r\n\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lrc_to_plain_text(c.lrc), c.plain) << c.lrc;
}

}  // namespace
}  // namespace vedided::online_metadata
