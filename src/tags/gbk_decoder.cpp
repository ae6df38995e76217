/*
 * Turns bytes into UTF-8 by one of three routes, picked from the leading bytes: UTF-8, UTF-16 in
 * either byte order, or gb18030. The gb18030 route walks the input itself and consults ICU only
 * for mappings: two-byte sequences through a table built once, four-byte ones through a converter
 * per thread. Malformed input does not stop decoding; it adds U+FFFD, sets had_error and goes on.
 */
#include "tags/gbk_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/text.h"

namespace vedided::tags {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_gb18030() {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open("gb18030", &status));
  if (U_FAILURE(status)) return nullptr;
  // The stop callback makes an unmappable sequence a failure status; the default one would
  // substitute a character and hide the error.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return conv;
}

// One complete multi-byte sequence through ICU; nothing when it has no mapping.
std::optional<char32_t> convert_sequence(UConverter* conv, const char* bytes, int32_t size) {
  if (!conv) return std::nullopt;
  ucnv_resetToUnicode(conv);
  UChar out[4];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, out, 4, bytes, size, &status);
  if (U_FAILURE(status) || n <= 0) return std::nullopt;
  UChar32 c = 0;
  int32_t i = 0;
  U16_NEXT(out, i, n, c);
  // The sequence has to yield exactly one code point: units left over after the first mean it gave
  // more. U+FFFD counts as no mapping.
  if (i != n || c == kReplacement) return std::nullopt;
  return static_cast<char32_t>(c);
}

constexpr int kLeads = 126;   // 0x81..0xFE
constexpr int kTrails = 190;  // 0x40..0x7E, 0x80..0xFE

// The two-byte part of the gb18030 index by pointer (lead - 0x81) * 190 + (trail - offset);
// 0 marks a pointer without a code point.
const std::array<char16_t, kLeads * kTrails>& two_byte_index() {
  // Filled on first use, and the language makes that initialization thread-safe. If the converter
  // cannot be opened, the entries stay 0 and every two-byte sequence decodes as an error.
  static const std::array<char16_t, kLeads* kTrails> table = [] {
    std::array<char16_t, kLeads * kTrails> t{};
    ConverterPtr conv = open_gb18030();
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        // 0x7F is not a trail byte, so the trails above it move down by one to leave no gap: 0x7E
        // lands on 62 and 0x80 on 63.
        int offset = trail < 0x7F ? 0x40 : 0x41;
        char seq[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        auto c = convert_sequence(conv.get(), seq, 2);
        // The table holds 16-bit units, so a code point above U+FFFF would not fit and is left as
        // 0.
        if (c && *c <= 0xFFFF) {
          t[(lead - 0x81) * kTrails + (trail - offset)] = static_cast<char16_t>(*c);
        }
      }
    }
    return t;
  }();
  return table;
}

bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

DecodedText decode_gb18030(std::string_view s) {
  DecodedText out;
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  auto fail = [&out] {
    out.had_error = true;
    text::append_utf8(out.text, kReplacement);
  };
  size_t i = 0;
  while (i < n) {
    uint8_t first = b[i];
    if (first < 0x80) {
      out.text += static_cast<char>(first);
      ++i;
      continue;
    }
    // A lone 0x80 is the euro sign here, not a lead byte.
    if (first == 0x80) {
      text::append_utf8(out.text, 0x20AC);
      ++i;
      continue;
    }
    if (first == 0xFF) {
      fail();
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a lead byte at the end of the stream
      fail();
      break;
    }
    uint8_t second = b[i + 1];
    if (in(second, 0x30, 0x39)) {
      if (i + 2 >= n) {
        fail();
        break;
      }
      // Only the lead byte is consumed, so ordinary text after it survives: 0x81 0x30 0x41 gives
      // U+FFFD, "0" and "A".
      if (!in(b[i + 2], 0x81, 0xFE)) {  // the second and third bytes are read again
        fail();
        ++i;
        continue;
      }
      if (i + 3 >= n) {
        fail();
        break;
      }
      if (!in(b[i + 3], 0x30, 0x39)) {
        fail();
        ++i;
        continue;
      }
      // A converter carries state and cannot be shared between threads at once; keeping one per
      // thread also avoids reopening it for each sequence.
      thread_local ConverterPtr conv = open_gb18030();
      auto c = convert_sequence(conv.get(), s.data() + i, 4);
      if (c) {
        text::append_utf8(out.text, *c);
      } else {
        fail();
      }
      i += 4;
      continue;
    }
    if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) {
      int offset = second < 0x7F ? 0x40 : 0x41;
      char16_t c = two_byte_index()[(first - 0x81) * kTrails + (second - offset)];
      if (c != 0) {
        text::append_utf8(out.text, c);
        i += 2;
        continue;
      }
    }
    fail();
    // Thus 0x81 0x20 gives U+FFFD and a space, while 0x81 0xFF gives a single U+FFFD for both
    // bytes.
    i += second < 0x80 ? 1 : 2;  // an ASCII second byte is read again
  }
  return out;
}

DecodedText decode_utf8_rest(std::string_view s) {
  DecodedText out;
  if (text::is_valid_utf8(s)) {
    out.text = std::string(s);
    return out;
  }
  out.had_error = true;
  size_t pos = 0;
  while (pos < s.size()) text::append_utf8(out.text, text::decode_utf8(s, pos));
  return out;
}

DecodedText decode_utf16(std::string_view s, bool little_endian) {
  DecodedText out;
  auto unit = [&](size_t i) -> char16_t {
    auto lo = static_cast<uint8_t>(s[little_endian ? i : i + 1]);
    auto hi = static_cast<uint8_t>(s[little_endian ? i + 1 : i]);
    return static_cast<char16_t>(hi << 8 | lo);
  };
  auto fail = [&out] {
    out.had_error = true;
    text::append_utf8(out.text, kReplacement);
  };
  size_t i = 0;
  while (i + 1 < s.size()) {
    char16_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < s.size()) {
        char16_t v = unit(i);
        if (v >= 0xDC00 && v <= 0xDFFF) {
          i += 2;
          // Each half supplies ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
          // 0x1F600.
          text::append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
          continue;
        }
      }
      // Just the unpaired high half has been consumed; the unit after it is decoded on its own in
      // the next round.
      fail();
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      fail();
    } else {
      text::append_utf8(out.text, u);
    }
  }
  if (i < s.size()) fail();  // an odd byte at the end
  return out;
}

}  // namespace

// The marks are tested before any decoding because their bytes would otherwise be read as gb18030
// data. The mark itself is cut off and does not reach the text.
DecodedText decode_gbk_bytes(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return decode_utf8_rest(bytes.substr(3));
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    return decode_utf16(bytes.substr(2), /*little_endian=*/true);
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    return decode_utf16(bytes.substr(2), /*little_endian=*/false);
  }
  return decode_gb18030(bytes);
}

}  // namespace vedided::tags
