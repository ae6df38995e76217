#include "tags/gbk_decoder.h"

#include <gtest/gtest.h>

#include "test_support/text_tables.h"

namespace vedided::tags {
namespace {

struct DecodeCase {
  const char* hex;
  const char* text;
  bool error;
};

TEST(DecodeGbkBytes, FollowsTheWhatwgByteStreamRules) {
  const DecodeCase cases[] = {
      {"c4e3bac3", "你好", false},
      {"616263", "abc", false},
      {"80", "€", false},  // the single byte 0x80 is the euro sign
      {"ff", "\uFFFD", true},
      {"436166e9", "Caf\uFFFD", true},       // a lead byte at the end of the stream
      {"8130", "\uFFFD", true},              // an unfinished four-byte sequence
      {"81308130", "\u0080", false},         // the first four-byte code point
      {"95328236", "\U00020000", false},     // beyond the BMP
      {"8120", "\uFFFD ", true},             // an ASCII second byte is decoded again
      {"81307f", "\uFFFD0\x7f", true},       // a bad third byte: second and third read again
      {"efbbbfe4bda0", "你", false},         // UTF-8 byte-order mark
      {"efbbbfc4e3", "\uFFFD\uFFFD", true},  // after a UTF-8 mark the rest is UTF-8
      {"fffe604f", "你", false},             // UTF-16LE byte-order mark
      {"feff4f60", "你", false},             // UTF-16BE byte-order mark
      {"fffe60", "\uFFFD", true},            // odd length
      {"fffe00d8", "\uFFFD", true},          // lone surrogate
  };
  for (const auto& c : cases) {
    DecodedText got = decode_gbk_bytes(test_support::bytes_of_hex(c.hex));
    EXPECT_EQ(got.text, c.text) << c.hex;
    EXPECT_EQ(got.had_error, c.error) << c.hex;
  }
}

}  // namespace
}  // namespace vedided::tags
