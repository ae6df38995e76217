// Files shaped to defeat a tag reader, built in memory for the tests and benchmarks of the
// readers' bounds (tags/internal/guard/reader_bounds.h): nesting tens of thousands of levels
// deep, holding hundreds of thousands of tiny items, counted wrongly by a walk that does not undo
// the unsynchronisation, or stating a 64-bit size that wraps an offset. Each is built around the
// audio of an ordinary file (a committed fixture's bytes, given by the caller), so that only its
// tags or atoms are hostile; the shapes of ordinary depth build the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tagged_file.h"
#include "test_support/bytes.h"

namespace vedided::test_support::hostile {

inline uint32_t be32_at(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// --- ID3v2 ---------------------------------------------------------------------------------------

// The bytes of an MPEG file behind its ID3v2 tag (its audio, and an ID3v1 tag it ends with).
inline std::string mpeg_audio_of(std::string_view mp3) {
  if (mp3.size() < 10 || mp3.substr(0, 3) != "ID3") return std::string(mp3);
  uint32_t size = 0;
  for (size_t i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(mp3[i]) & 0x7f);
  return std::string(mp3.substr(10 + size));
}

// A frame head of `version` (3 or 4) for `size` bytes of content.
inline std::string frame_head(int version, std::string_view id, uint32_t size, uint16_t flags = 0) {
  return std::string(id) + (version == 4 ? synchsafe_bytes(size) : be32_bytes(size)) +
         static_cast<char>(flags >> 8) + static_cast<char>(flags & 0xff);
}
inline std::string frame(int version, std::string_view id, std::string_view content) {
  return frame_head(version, id, static_cast<uint32_t>(content.size())) + std::string(content);
}
// A tag of `version` whose body (frames as stored) is `body`, with the header's `flags`.
inline std::string id3v2_tag(int version, const std::string& body, unsigned char flags = 0) {
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         synchsafe_bytes(static_cast<uint32_t>(body.size())) + body;
}

// A title frame "Nested" inside `levels` chapter frames, each embedding the next (and the
// title at the bottom): every level is one more recursion of the tag library's parse.
inline std::string nested_chapters(int version, uint32_t levels) {
  const std::string title = frame(version, "TIT2", std::string("\0Nested", 7));
  // Each chapter frame's content: its element id, four times, then the frame it embeds.
  const std::string fields = std::string("c\0", 2) + std::string(16, '\0');
  std::string out;
  out.reserve(levels * (10 + fields.size()) + title.size());
  for (uint32_t i = 0; i < levels; ++i) {
    const uint64_t inside = uint64_t{levels - 1 - i} * (10 + fields.size()) + title.size();
    out += frame_head(version, "CHAP", static_cast<uint32_t>(fields.size() + inside)) + fields;
  }
  return out + title;
}

// `n` user text frames of distinct descriptions (version 2.3).
inline std::string distinct_user_texts(uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) {
    out += frame(3, "TXXX",
                 std::string(1, '\0') + "d" + std::to_string(i) + std::string(1, '\0') + "v");
  }
  return out;
}

// `n` private frames of one byte each (version 2.3): 11 bytes an item.
inline std::string one_byte_private_frames(uint64_t n) {
  const std::string one = frame(3, "PRIV", std::string(1, '\0'));
  std::string out;
  out.reserve(one.size() * n);
  for (uint64_t i = 0; i < n; ++i) out += one;
  return out;
}

// Unsynchronisation as a writer applies it: a zero behind every 0xFF that a 0x00 or a byte of
// 0xE0 and above follows (or that ends the bytes).
inline std::string unsynchronised(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    out += in[i];
    const bool ff = static_cast<unsigned char>(in[i]) == 0xff;
    if (ff && (i + 1 == in.size() || static_cast<unsigned char>(in[i + 1]) >= 0xe0 ||
               in[i + 1] == '\0')) {
      out += '\0';
    }
  }
  return out;
}

// A version 2.3 tag unsynchronised as a whole whose first frame holds the bytes FF E0 (stored
// as FF 00 E0), then `n - 1` user text frames: a walk that reads the stored bytes as frames
// loses its way behind the first frame, while the tag library reads all `n`.
inline std::string unsynchronised_count(uint64_t n) {
  const std::string frames =
      frame(3, "PRIV", std::string("o\0\xff\xe0", 4)) + distinct_user_texts(n - 1);
  return id3v2_tag(3, unsynchronised(frames), 0x80);
}

// --- FLAC ----------------------------------------------------------------------------------------

inline std::string flac_block(unsigned kind, std::string_view body, bool last) {
  const auto size = static_cast<uint32_t>(body.size());
  return std::string(1, static_cast<char>(kind | (last ? 0x80 : 0))) + be32_bytes(size).substr(1) +
         std::string(body);
}

// The FLAC file `flac` with its stream info kept and its other metadata blocks replaced by one
// Vorbis comment of `n` comments "A=b".
inline std::string flac_of_comments(std::string_view flac, uint64_t n) {
  std::string stream_info;
  size_t at = 4;
  for (bool last = false; !last && at + 4 <= flac.size();) {
    const auto kind = static_cast<unsigned char>(flac[at]);
    const uint32_t size = be32_at(flac, at) & 0xffffff;
    if ((kind & 0x7f) == 0) stream_info = std::string(flac.substr(at + 4, size));
    last = (kind & 0x80) != 0;
    at += 4 + size;
  }
  std::string comment = le32_bytes(6) + "vendor" + le32_bytes(static_cast<uint32_t>(n));
  comment.reserve(comment.size() + 7 * n);
  for (uint64_t i = 0; i < n; ++i) comment += le32_bytes(3) + "A=b";
  return "fLaC" + flac_block(0, stream_info, false) + flac_block(4, comment, true) +
         std::string(flac.substr(at));
}

// --- MP4 -----------------------------------------------------------------------------------------

// An atom chain of `levels` `udta` atoms, each holding the next, appended at the top level of the
// MP4 file `m4a`: the tag library's parse recurses once a level.
inline std::string mp4_with_nested_udta(std::string_view m4a, uint32_t levels) {
  std::string out(m4a);
  out.reserve(out.size() + 8 * uint64_t{levels});
  for (uint32_t i = 0; i < levels; ++i) out += be32_bytes(8 * (levels - i)) + "udta";
  return out;
}

// `n` empty `free` atoms appended at the top level of the MP4 file `m4a`: one object each in the
// tag library's reading.
inline std::string mp4_with_free_atoms(std::string_view m4a, uint32_t n) {
  const std::string one = be32_bytes(8) + "free";
  std::string out(m4a);
  out.reserve(out.size() + one.size() * uint64_t{n});
  for (uint32_t i = 0; i < n; ++i) out += one;
  return out;
}

// The MP4 file `m4a` with a top-level atom of size 1 behind it whose 64-bit size is all ones: an
// end offset added from it wraps.
inline std::string mp4_with_wrapping_size(std::string_view m4a) {
  return std::string(m4a) + be32_bytes(1) + "free" + std::string(8, '\xff') + std::string(16, '\0');
}

// --- WAV and AIFF --------------------------------------------------------------------------------

// The file with `n` zero bytes behind it, past the end its RIFF or FORM size states (as some
// tools pad a file they copied).
inline std::string with_trailing_zeros(std::string_view file, size_t n) {
  return std::string(file) + std::string(n, '\0');
}

// --- The shapes ----------------------------------------------------------------------------------

// The bytes of a committed fixture of tests/fixtures/tags by its name.
using FixtureBytes = std::function<std::string(const char* name)>;

struct Shape {
  const char* name;
  const char* file_name;  // its extension gives its type
  std::function<std::string(const FixtureBytes&)> make;
  // How an open of it fails: one of the readers' bounds (tags::beyond_reader_bounds), or the
  // reader's own refusal; empty for a shape every reader takes.
  std::string_view refusal;
  // The title an open reads from it, for a shape every reader takes.
  std::string_view title = {};
};

// A version `version` MPEG file whose tag holds a chapter frame nested `levels` deep and then
// the title "Deep".
inline std::string mp3_with_nested_chapters(const FixtureBytes& fixture, int version,
                                            uint32_t levels) {
  return id3v2_tag(version, nested_chapters(version, levels) +
                                frame(version, "TIT2", std::string("\0Deep", 5))) +
         mpeg_audio_of(fixture("tagged.mp3"));
}
inline std::string mp3_with_frames(const FixtureBytes& fixture, const std::string& frames) {
  return id3v2_tag(3, frames + frame(3, "TIT2", std::string("\0Many", 5))) +
         mpeg_audio_of(fixture("tagged.mp3"));
}

// The shapes that crash or stall a reader without the bounds, each refused by them.
inline std::vector<Shape> hostile_shapes() {
  using tags::kNestedTooDeep;
  using tags::kTooManyItems;
  return {
      {"an MP4 of 100,000 nested udta atoms", "deep.m4a",
       [](const FixtureBytes& f) { return mp4_with_nested_udta(f("tagged.m4a"), 100000); },
       kNestedTooDeep},
      {"an MP3 of 60,000 nested chapter frames (v2.3)", "chapters_v23.mp3",
       [](const FixtureBytes& f) { return mp3_with_nested_chapters(f, 3, 60000); }, kNestedTooDeep},
      {"an MP3 of 60,000 nested chapter frames (v2.4)", "chapters_v24.mp3",
       [](const FixtureBytes& f) { return mp3_with_nested_chapters(f, 4, 60000); }, kNestedTooDeep},
      {"an unsynchronised v2.3 tag of 12,003 frames, FF E0 in the first", "unsync_12003.mp3",
       [](const FixtureBytes& f) {
         return unsynchronised_count(12003) + mpeg_audio_of(f("tagged.mp3"));
       },
       kTooManyItems},
      {"an unsynchronised v2.3 tag of 50,000 frames, FF E0 in the first", "unsync_50000.mp3",
       [](const FixtureBytes& f) {
         return unsynchronised_count(50000) + mpeg_audio_of(f("tagged.mp3"));
       },
       kTooManyItems},
      {"an MP3 of 50,000 distinct TXXX frames", "txxx_50000.mp3",
       [](const FixtureBytes& f) { return mp3_with_frames(f, distinct_user_texts(50000)); },
       kTooManyItems},
      {"an MP3 of 500,000 distinct TXXX frames", "txxx_500000.mp3",
       [](const FixtureBytes& f) { return mp3_with_frames(f, distinct_user_texts(500000)); },
       kTooManyItems},
      {"a FLAC of 50,000 A=b comments", "comments_50000.flac",
       [](const FixtureBytes& f) { return flac_of_comments(f("tagged.flac"), 50000); },
       kTooManyItems},
      {"a FLAC of 500,000 A=b comments", "comments_500000.flac",
       [](const FixtureBytes& f) { return flac_of_comments(f("tagged.flac"), 500000); },
       kTooManyItems},
      {"a 33 MB MP3 of one-byte PRIV frames", "priv.mp3",
       [](const FixtureBytes& f) { return mp3_with_frames(f, one_byte_private_frames(3000000)); },
       kTooManyItems},
      // The tag library refuses it as it stands: the walks before it must not wrap or throw.
      {"an MP4 whose last atom's 64-bit size is all ones", "wrap.m4a",
       [](const FixtureBytes& f) { return mp4_with_wrapping_size(f("tagged.m4a")); },
       "not a valid MP4 file"},
  };
}

// The same shapes at the depth and count of the richest files met in practice, which every
// reader takes.
inline std::vector<Shape> deep_ordinary_shapes() {
  return {
      {"an MP4 of 1,000 nested udta atoms", "deep_1000.m4a",
       [](const FixtureBytes& f) { return mp4_with_nested_udta(f("tagged.m4a"), 1000); }, "",
       "你好世界"},
      {"an MP3 of 1,000 nested chapter frames (v2.3)", "chapters_1000_v23.mp3",
       [](const FixtureBytes& f) { return mp3_with_nested_chapters(f, 3, 1000); }, "", "Deep"},
      {"an MP3 of 1,000 nested chapter frames (v2.4)", "chapters_1000_v24.mp3",
       [](const FixtureBytes& f) { return mp3_with_nested_chapters(f, 4, 1000); }, "", "Deep"},
      {"an MP3 of 5,000 distinct TXXX frames", "txxx_5000.mp3",
       [](const FixtureBytes& f) { return mp3_with_frames(f, distinct_user_texts(5000)); }, "",
       "Many"},
  };
}

}  // namespace vedided::test_support::hostile
