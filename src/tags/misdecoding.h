// How the text repair tells Chinese text whose GBK bytes were read as Latin-1 from correct text
// that merely has a few accented letters: the Latin-1 reading judged as Latin-script writing, and
// the GBK reading of the same bytes judged as Chinese writing. Pure functions; any thread.
#pragma once

#include <string_view>

namespace vedided::tags {

// Whether `text` (UTF-8 whose characters all lie at or below U+00FF) reads as Latin-script
// writing: no C1 control (U+0080-U+009F); a symbol of U+00A1-U+00BF, U+00D7 or U+00F7 only with
// no character above U+007F beside it (so "¿Qué?" is writing, "Íõ·Æ" is not); every word (run of
// letters) that holds an accented letter also holds an unaccented one, or is that letter alone
// or said again ("ÉÉ"), or is two or three accented capitals sharing their base letter or their
// mark ("ÉÈ", "ÄÖ"), or is two accented letters of which the second is not a capital while
// another word holds an unaccented letter ("Þú og ég"); and no case jumble beside an accented
// letter (a capital after a small letter, an accented capital inside a word that is not all
// capitals there, or an accented small letter after two capitals); an accented letter is not
// followed right away by a character of @ [ \ ] ^ _ ` { | } ~, and a symbol by such a character
// or a letter only when it opens text (¡ ¿ «), after a letter stands for an apostrophe or in
// "l·l" (´ ·), is a sign of numbers or measures after a digit or opening a word (° º ª µ ¼ ½ ¾:
// "36°C", "°F", "3ºB", "100µs", "2½Men", "¼Tone"), or a multiplication, division or plus-minus
// sign or a superscript digit after a digit or a letter (× ÷ ± ¹ ² ³: "2×LP", "x²y"). An ASCII
// text reads as writing.
bool reads_as_latin_script(std::string_view text);

// Whether `bytes`, read as GBK, make plausible Chinese text: a byte-order mark (which the GBK
// decoder takes for a UTF-8 or UTF-16 text instead) qualifies at once; otherwise every byte above
// 0x7F is the lead or the trail of a two-byte character of GBK's Chinese characters or its
// punctuation and symbol rows, at least one such character is there, none lies in the
// user-defined areas, there is no single-byte euro sign (0x80) and no four-byte sequence, and no
// Chinese character stands alone between two ASCII letters (the reading of an accented letter and
// the letter after it in the middle of a word, as "Björk" gives "Bj鰎k").
bool reads_as_gbk_chinese(std::string_view bytes);

}  // namespace vedided::tags
