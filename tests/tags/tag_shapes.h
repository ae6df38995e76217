// Tags of the shapes real files carry that the tag library reads short, made by the tests: an
// ID3v2.3 tag with a zero-size frame in its middle, one with an extended header, one whose UTF-16
// text frames have no byte-order mark, and a FLAC file whose Vorbis comment block states a size
// too short for its comments. Each holds a cover, a genre, a date and a disc number among other
// items; each has a well-formed twin with the same items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio_fixture.h"
#include "tags/file_type.h"
#include "test_support/bytes.h"

namespace vedided::tags::testing {

using test_support::be32_bytes;
using test_support::le32_bytes;

// An ID3v2.3 frame: its size stated plainly, no flags.
inline std::string v23_frame(std::string_view id, std::string_view body) {
  return std::string(id) + be32_bytes(static_cast<uint32_t>(body.size())) + std::string(2, '\0') +
         std::string(body);
}
// A Latin-1 text frame.
inline std::string v23_text(std::string_view id, std::string_view text) {
  return v23_frame(id, std::string(1, '\0') + std::string(text));
}
// A UTF-16 text frame (encoding 1) of ASCII `text`, little-endian, with or without its BOM.
inline std::string v23_utf16(std::string_view id, std::string_view text, bool bom) {
  std::string body(1, '\x01');
  if (bom) body += "\xff\xfe";
  for (char c : text) body += std::string{c, '\0'};
  return v23_frame(id, body + std::string(2, '\0'));
}

// A cover of `size` bytes that starts and ends as a JPEG does.
inline std::string cover_bytes(size_t size) {
  std::string out = "\xff\xd8\xff\xe0";
  while (out.size() + 2 < size) out += static_cast<char>(out.size() * 7);
  return out + "\xff\xd9";
}
// The size of the cover of a real file whose tag a zero-size frame cut short.
inline constexpr size_t kRealCoverSize = 167 * 1024;

inline std::string v23_front_cover(const std::string& cover) {
  return v23_frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                               std::string(1, '\0') + cover);
}

// A whole ID3v2.3 tag: the head (with `flags`), `body` and `padding` zero bytes.
inline std::string v23_tag(const std::string& body, unsigned char flags = 0, size_t padding = 256) {
  const size_t size = body.size() + padding;
  std::string head = "ID3\x03";
  head += '\0';
  head += static_cast<char>(flags);
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((size >> shift) & 0x7f);
  return head + body + std::string(padding, '\0');
}

// An ID3v1 tag whose album and track differ from the ID3v2 tag's.
inline std::string id3v1_tag() {
  auto field = [](std::string s, size_t n) {
    s.resize(n, '\0');
    return s;
  };
  return "TAG" + field("V1 title", 30) + field("V1 artist", 30) + field("V1 album", 30) + "1999" +
         field("v1", 28) + std::string(1, '\0') + "\x09" + "\x11";
}

// `tag`, the MPEG frames of the committed MP3, and an ID3v1 tag.
inline std::string mp3_with(const std::string& tag) { return tag + mpeg_frames() + id3v1_tag(); }

// The frames a tag holds before the odd one, and those after it.
inline std::string v23_leading_frames(bool utf16_without_bom = false) {
  return v23_text("TIT2", "Title") +
         (utf16_without_bom ? v23_utf16("TPE1", "Artist", false) + v23_utf16("TALB", "Album", false)
                            : v23_text("TPE1", "Artist") + v23_text("TALB", "Album")) +
         v23_text("TRCK", "3/12");
}
inline std::string v23_trailing_frames(size_t cover_size = 4096) {
  return v23_front_cover(cover_bytes(cover_size)) + v23_text("TCON", "(17)") +
         v23_text("TYER", "2001") + v23_text("TBPM", "120") + v23_text("TCMP", "1") +
         v23_text("TPOS", "1/2");
}

// A FLAC file: the committed fixture's stream info and audio, a front cover block, and a Vorbis
// comment block (the last metadata block) holding `comments`; `short_size` states its size as
// covering the vendor string and the count alone, as a writer that counted its comments apart did.
inline std::string flac_with_comments(const std::vector<std::string>& comments, bool short_size) {
  const std::string bytes = test_support::slurp(fixture("tagged.flac"));
  std::string stream_info;
  size_t at = 4;
  for (bool last = false; !last;) {
    const auto kind = static_cast<unsigned char>(bytes[at]);
    const uint32_t size = (uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
                          (uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
                          static_cast<unsigned char>(bytes[at + 3]);
    if ((kind & 0x7f) == 0) stream_info = bytes.substr(at + 4, size);
    last = (kind & 0x80) != 0;
    at += 4 + size;
  }
  auto block_head = [](int kind, size_t size, bool last) {
    return std::string(1, static_cast<char>(kind | (last ? 0x80 : 0))) +
           be32_bytes(static_cast<uint32_t>(size)).substr(1);
  };
  const std::string cover = cover_bytes(4096);
  const std::string picture = be32_bytes(3) + be32_bytes(10) + "image/jpeg" + be32_bytes(0) +
                              std::string(16, '\0') +
                              be32_bytes(static_cast<uint32_t>(cover.size())) + cover;
  const std::string vendor = "reference encoder";
  std::string comment = le32_bytes(static_cast<uint32_t>(vendor.size())) + vendor +
                        le32_bytes(static_cast<uint32_t>(comments.size()));
  const size_t header_part = comment.size();
  for (const std::string& c : comments) {
    comment += le32_bytes(static_cast<uint32_t>(c.size())) + c;
  }
  return "fLaC" + block_head(0, stream_info.size(), false) + stream_info +
         block_head(6, picture.size(), false) + picture +
         block_head(4, short_size ? header_part : comment.size(), true) + comment +
         bytes.substr(at);
}

inline std::vector<std::string> flac_shape_comments() {
  return {"TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "DATE=2001",
          "GENRE=Rock",  "TRACKNUMBER=3", "DISCNUMBER=1"};
}

// One odd shape and its well-formed twin (the same items, stored as they should be).
struct TagShape {
  const char* name;
  const char* file_name;
  FileType type;
  std::string odd;
  std::string twin;
};

inline std::vector<TagShape> tag_shapes() {
  const std::string leading = v23_leading_frames(), trailing = v23_trailing_frames();
  const std::string zero_size_frame = "TCOP" + std::string(6, '\0');
  // Six bytes: flags, then the padding's size.
  const std::string extended_header = be32_bytes(6) + std::string(2, '\0') + be32_bytes(256);
  return {
      {"a zero-size frame mid-tag", "zero.mp3", FileType::kMpeg,
       mp3_with(v23_tag(leading + zero_size_frame + v23_trailing_frames(kRealCoverSize))),
       mp3_with(v23_tag(leading + v23_trailing_frames(kRealCoverSize)))},
      {"an extended header", "extended.mp3", FileType::kMpeg,
       mp3_with(v23_tag(extended_header + leading + trailing, 0x40)),
       mp3_with(v23_tag(leading + trailing))},
      {"UTF-16 text without a byte-order mark", "utf16.mp3", FileType::kMpeg,
       mp3_with(v23_tag(v23_leading_frames(true) + trailing)),
       mp3_with(v23_tag(v23_text("TIT2", "Title") + v23_utf16("TPE1", "Artist", true) +
                        v23_utf16("TALB", "Album", true) + v23_text("TRCK", "3/12") + trailing))},
      {"a Vorbis comment block whose size is too short", "short.flac", FileType::kFlac,
       flac_with_comments(flac_shape_comments(), true),
       flac_with_comments(flac_shape_comments(), false)},
  };
}

}  // namespace vedided::tags::testing
