/*
 * Pins down two lookups of the media layer with tables of literal cases. One turns a path into a
 * MIME type from the last extension of its last component, without regard to ASCII case. The other
 * turns a Range header value and a file size into a span or nothing. The range cases run through
 * one parameterized body, fed by an accepted and a rejected suite, so a new case is just a new
 * row.
 */
#include "shell/media/media_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vedided::media {
namespace {

struct MimeCase {
  const char* path;
  const char* mime;
};

TEST(MimeForPath, FollowsTheExtensionTable) {
  // Paths with no known extension fall back to application/octet-stream. A name that is just a dot
  // and letters, such as ".mp3", has no extension, and a dot in a parent folder does not count, as
  // "/m.mp3/folder" shows.
  const MimeCase cases[] = {
      {"/m/a.mp3", "audio/mpeg"},
      {"/m/song.MP3", "audio/mpeg"},
      {"/m/a.wav", "audio/wav"},
      {"/m/a.m4a", "audio/mp4"},
      {"/m/a.aac", "audio/aac"},
      {"/m/a.Ogg", "audio/ogg"},
      {"/m/archive.tar.flac", "audio/flac"},
      {"/m/a.opus", "audio/opus"},
      {"/m/lyrics.LRC", "text/plain; charset=utf-8"},
      {"/m/.mp3", "application/octet-stream"},
      {"/m/README", "application/octet-stream"},
      {"/m/ends-in-dot.", "application/octet-stream"},
      {"/m/a.mp4", "application/octet-stream"},
      {"/m/a.mp3x", "application/octet-stream"},
      {"/m/mp3", "application/octet-stream"},
      {"/m.mp3/folder", "application/octet-stream"},
      {"/m/..", "application/octet-stream"},
      {"/m/.", "application/octet-stream"},
      {"/m/a.\xC3\x28", "application/octet-stream"},  // not valid UTF-8
      {"/m/song.mp3/", "audio/mpeg"},                 // the last named component
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mime_for_path(c.path), c.mime) << c.path;
  }
}

// Both ends of the expected span are inclusive, so a whole file of 1000 bytes is {0, 999}.
struct RangeCase {
  std::string value;
  uint64_t size;
  std::optional<ByteRange> span;
};

class ParseRangeHeader : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParseRangeHeader, GivesOneSpanOrNothing) {
  const RangeCase& c = GetParam();
  // The value is printed in quotes so that leading and trailing blanks show up in a failure
  // message.
  EXPECT_EQ(parse_range_header(c.value, c.size), c.span) << '"' << c.value << "\" size " << c.size;
}

constexpr auto kNone = std::nullopt;

// An empty start means 0 and an empty end means the last byte, which is why "bytes=-499" gives {0,
// 499}. An end past the file is cut to size - 1, so 900-5000 of 1000 bytes becomes {900, 999}. The
// largest 64-bit number still parses and is cut the same way.
INSTANTIATE_TEST_SUITE_P(
    Spans, ParseRangeHeader,
    ::testing::Values(RangeCase{"bytes=0-", 1000, ByteRange{0, 999}},
                      RangeCase{"bytes=500-", 1000, ByteRange{500, 999}},
                      RangeCase{"bytes=0-99", 1000, ByteRange{0, 99}},
                      RangeCase{"bytes=-499", 1000, ByteRange{0, 499}},  // not the last 499 bytes
                      RangeCase{"bytes=-", 1000, ByteRange{0, 999}},
                      RangeCase{"bytes=900-5000", 1000, ByteRange{900, 999}},
                      RangeCase{"bytes=999-999", 1000, ByteRange{999, 999}},
                      RangeCase{"bytes=+5-+9", 1000, ByteRange{5, 9}},
                      RangeCase{"  bytes=0-9  ", 1000, ByteRange{0, 9}},
                      RangeCase{"\t\r\n\v\fbytes=0-9\t", 1000, ByteRange{0, 9}},
                      RangeCase{"\xC2\xA0"
                                "bytes=0-9\xE2\x80\x83",
                                1000, ByteRange{0, 9}},  // Unicode spaces
                      RangeCase{"bytes=0-18446744073709551615", 1000, ByteRange{0, 999}},
                      RangeCase{"bytes=0-0", 1, ByteRange{0, 0}},
                      RangeCase{"bytes=007-008", 1000, ByteRange{7, 8}}));

// A start at or past the size gives nothing, so a file of size 0 has no span whatever the header
// says. A number that overflows 64 bits is refused, not clamped, even as an end. Blanks are
// trimmed around the whole value but not after the equals sign.
INSTANTIATE_TEST_SUITE_P(
    Rejected, ParseRangeHeader,
    ::testing::Values(RangeCase{"bytes=1000-", 1000, kNone}, RangeCase{"bytes=5-4", 1000, kNone},
                      RangeCase{"bytes=0-1,5-6", 1000, kNone}, RangeCase{"bytes=abc-", 1000, kNone},
                      RangeCase{"bytes=-5-9", 1000, kNone},  // its end text is "5-9"
                      RangeCase{"bytes= 0-9", 1000, kNone}, RangeCase{"Bytes=0-9", 1000, kNone},
                      RangeCase{"bytes=0-99999999999999999999", 1000, kNone},  // twenty digits
                      RangeCase{"bytes=99999999999999999999-", 1000, kNone},
                      RangeCase{"bytes=18446744073709551616-", 1000, kNone},  // 2^64
                      RangeCase{"bytes=0", 1000, kNone}, RangeCase{"bytes=+-9", 1000, kNone},
                      RangeCase{"bytes=0-9 ,", 1000, kNone}, RangeCase{"bytes=-9x", 1000, kNone},
                      RangeCase{"items=0-9", 1000, kNone}, RangeCase{"bytes 0-9", 1000, kNone},
                      RangeCase{"", 1000, kNone}, RangeCase{"bytes=0-", 0, kNone},
                      RangeCase{"bytes=-", 0, kNone}, RangeCase{"bytes=0-0", 0, kNone},
                      RangeCase{"bytes=-499", 0, kNone}));

}  // namespace
}  // namespace vedided::media
