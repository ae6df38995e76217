#include "tags/misdecoding.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/text.h"

namespace vedided::tags {
namespace {

bool ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The letters of Latin-1's upper half: U+00C0-U+00FF without the signs × and ÷.
bool accented_letter(char32_t c) { return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7; }

bool letter(char32_t c) { return ascii_letter(c) || accented_letter(c); }

// ß and ÿ have no capital in Latin-1 and count as small letters.
bool capital(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }

bool latin1_symbol(char32_t c) { return (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7; }

bool c1_control(char32_t c) { return c >= 0x80 && c <= 0x9F; }

// A character that GBK takes for the trail byte after a lead: @, [ \ ] ^ _ `, { | } ~ and the
// ASCII letters.
bool ascii_after_high(char32_t c) { return c >= 0x40 && c <= 0x7E; }

bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Whether a symbol after `before` (an ASCII character, or a space at the start) opens a word.
bool opens_word(char32_t before) { return !ascii_letter(before) && !ascii_digit(before); }

// The symbols that stand right before a letter in Latin-script writing, by what stands before
// them: the Spanish opening marks and the opening guillemet anywhere; the acute accent and the
// middle dot as apostrophe and in "l·l" after a letter; the degree sign, the ordinal indicators,
// the micro sign and the vulgar fractions after a digit or opening a word ("36°C", "°F", "3ºB",
// "100µs", "2½Men", "¼Tone"); the multiplication, division and plus-minus signs and the
// superscript digits after a digit or a letter ("2×LP", "A×B", "x²y", "m²K"). A degree sign after
// a letter ("A°C") is no Latin writing, nor any of them but the first three before a character
// of @ [ \ ] ^ _ ` { | } ~.
bool symbol_before_text(char32_t symbol, char32_t before, char32_t after) {
  switch (symbol) {
    case 0xA1:  // ¡
    case 0xBF:  // ¿
    case 0xAB:  // «
      return true;
    default:
      break;
  }
  if (!ascii_letter(after)) return false;
  switch (symbol) {
    case 0xB4:  // ´
    case 0xB7:  // ·
      return ascii_letter(before);
    case 0xB0:  // °
    case 0xBA:  // º
    case 0xAA:  // ª
    case 0xB5:  // µ
    case 0xBC:  // ¼
    case 0xBD:  // ½
    case 0xBE:  // ¾
      return ascii_digit(before) || opens_word(before);
    case 0xD7:  // ×
    case 0xF7:  // ÷
    case 0xB1:  // ±
    case 0xB9:  // ¹
    case 0xB2:  // ²
    case 0xB3:  // ³
      return ascii_digit(before) || ascii_letter(before);
    default:
      return false;
  }
}

// Whether the word from `begin` to `end` is one accented letter said again and again ("ÉÉ",
// "ÖÖÖ"): a cry or a made-up name, not a word of two characters of another script.
bool one_letter_repeated(const std::vector<char32_t>& chars, size_t begin, size_t end) {
  for (size_t i = begin + 1; i < end; ++i) {
    if (chars[i] != chars[begin]) return false;
  }
  return accented_letter(chars[begin]);
}

// The base letter and the mark of an accented capital of Latin-1 (U+00C0-U+00DE without ×): 0
// for a letter without either (Æ, Ð, Ø, Þ and the like have no mark of the others).
struct Accent {
  char base;
  char mark;  // ` grave, ' acute, ^ circumflex, ~ tilde, : diaeresis, o ring, , cedilla
};
Accent accent_of(char32_t capital) {
  static constexpr Accent kAccents[] = {
      {'A', '`'}, {'A', '\''}, {'A', '^'},  {'A', '~'}, {'A', ':'}, {'A', 'o'},  {0, 0},
      {'C', ','}, {'E', '`'},  {'E', '\''}, {'E', '^'}, {'E', ':'}, {'I', '`'},  {'I', '\''},
      {'I', '^'}, {'I', ':'},  {0, 0},      {'N', '~'}, {'O', '`'}, {'O', '\''}, {'O', '^'},
      {'O', '~'}, {'O', ':'},  {0, 0},      {0, 0},     {'U', '`'}, {'U', '\''}, {'U', '^'},
      {'U', ':'}, {'Y', '\''}, {0, 0},
  };
  return kAccents[capital - 0xC0];
}

// Whether the word from `begin` to `end` is a short run of accented capitals that a Latin text
// writes as one: two or three of them sharing their base letter or their mark ("ÉÈ", "ÄÖ",
// "ÄÖÜ"), as a list of letters or a cry does. Four in five pairs of accented capitals share
// neither, and those read as GBK stay Chinese ("ÎÒ" is 我).
bool capitals_alike(const std::vector<char32_t>& chars, size_t begin, size_t end) {
  if (end - begin < 2 || end - begin > 3) return false;
  bool same_base = true;
  bool same_mark = true;
  for (size_t i = begin; i < end; ++i) {
    if (!accented_letter(chars[i]) || !capital(chars[i])) return false;
    const Accent a = accent_of(chars[i]);
    if (a.base == 0) return false;
    same_base = same_base && a.base == accent_of(chars[begin]).base;
    same_mark = same_mark && a.mark == accent_of(chars[begin]).mark;
  }
  return same_base || same_mark;
}

struct WordShape {
  bool accented = false;
  bool unaccented = false;
  bool jumbled = false;
  size_t letters = 0;
};

// The shape of the word of `chars` from `begin` to `end` (all letters).
WordShape shape_of(const std::vector<char32_t>& chars, size_t begin, size_t end) {
  WordShape w;
  w.letters = end - begin;
  for (size_t i = begin; i < end; ++i) {
    const char32_t c = chars[i];
    const bool high = accented_letter(c);
    (high ? w.accented : w.unaccented) = true;
    if (i == begin) continue;
    const char32_t before = chars[i - 1];
    // A capital right after a small letter, where an accented letter is one of the two.
    if ((high || accented_letter(before)) && capital(c) && !capital(before)) w.jumbled = true;
    // An accented capital inside a word stands only among capitals ("DÉJÀ", "MÖTLEY"), and an
    // accented small letter never follows two capitals ("ÂXñ").
    if (high && capital(c) && i + 1 < end && !capital(chars[i + 1])) w.jumbled = true;
    if (high && !capital(c) && i >= begin + 2 && capital(before) && capital(chars[i - 2])) {
      w.jumbled = true;
    }
  }
  return w;
}

}  // namespace

bool reads_as_latin_script(std::string_view text) {
  std::vector<char32_t> chars;
  for (size_t pos = 0; pos < text.size();) chars.push_back(text::decode_utf8(text, pos));

  bool any_unaccented_word = false;
  size_t pairs_alone = 0;  // words of two accented letters, a small one second
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c1_control(c)) return false;
    const char32_t before = i > 0 ? chars[i - 1] : U' ';
    const char32_t after = i + 1 < chars.size() ? chars[i + 1] : U' ';
    if (latin1_symbol(c)) {
      if (before >= 0x80 || after >= 0x80) return false;
      if (ascii_after_high(after) && !symbol_before_text(c, before, after)) return false;
      continue;
    }
    if (!letter(c)) continue;
    size_t end = i;
    while (end < chars.size() && letter(chars[end])) ++end;
    // An accented letter right before @, [, _, ~ and the like: a lead byte and its trail.
    if (accented_letter(chars[end - 1]) && end < chars.size() && ascii_after_high(chars[end])) {
      return false;
    }
    const WordShape w = shape_of(chars, i, end);
    const bool repeated = one_letter_repeated(chars, i, end);
    const bool alike = capitals_alike(chars, i, end);
    i = end - 1;
    any_unaccented_word = any_unaccented_word || w.unaccented;
    if (!w.accented) continue;
    if (w.jumbled) return false;
    if (w.unaccented || w.letters == 1 || repeated || alike) continue;
    if (w.letters == 2 && !capital(chars[end - 1])) {
      ++pairs_alone;
      continue;
    }
    return false;
  }
  return pairs_alone == 0 || any_unaccented_word;
}

namespace {

bool byte_in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

enum class Unit { kAsciiLetter, kOtherAscii, kChinese, kSymbol };

// The kind of the GBK two-byte character `lead` `trail`; nothing for a pair that is no
// character of GBK's defined areas.
std::optional<Unit> pair_unit(uint8_t lead, uint8_t trail) {
  if (!(byte_in(trail, 0x40, 0x7E) || byte_in(trail, 0x80, 0xFE))) return std::nullopt;
  const bool upper_trail = trail >= 0xA1;
  // The user-defined areas: AAA1-AFFE, F8A1-FEFE and A140-A7A0.
  if ((byte_in(lead, 0xAA, 0xAF) || byte_in(lead, 0xF8, 0xFE)) && upper_trail) return std::nullopt;
  if (byte_in(lead, 0xA1, 0xA7) && !upper_trail) return std::nullopt;
  // GB2312's punctuation and symbol rows, and GBK's symbols after them.
  if (byte_in(lead, 0xA1, 0xA9)) return Unit::kSymbol;
  // GB2312's characters, then GBK's own below and beside them.
  if (byte_in(lead, 0xB0, 0xF7) && upper_trail) return Unit::kChinese;
  if (byte_in(lead, 0x81, 0xA0)) return Unit::kChinese;
  if (byte_in(lead, 0xAA, 0xFE) && !upper_trail) return Unit::kChinese;
  return std::nullopt;
}

bool starts_with_byte_order_mark(std::string_view b) {
  return b.starts_with("\xEF\xBB\xBF") || b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF");
}

}  // namespace

bool reads_as_gbk_chinese(std::string_view bytes) {
  if (starts_with_byte_order_mark(bytes)) return true;
  std::vector<Unit> units;
  bool any_pair = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      units.push_back(ascii_letter(b) ? Unit::kAsciiLetter : Unit::kOtherAscii);
      continue;
    }
    if (i + 1 >= bytes.size()) return false;
    std::optional<Unit> unit = pair_unit(b, static_cast<uint8_t>(bytes[i + 1]));
    if (!unit) return false;
    units.push_back(*unit);
    any_pair = true;
    ++i;
  }
  for (size_t i = 1; i + 1 < units.size(); ++i) {
    if (units[i] == Unit::kChinese && units[i - 1] == Unit::kAsciiLetter &&
        units[i + 1] == Unit::kAsciiLetter) {
      return false;
    }
  }
  return any_pair;
}

}  // namespace vedided::tags
