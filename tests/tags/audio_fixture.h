// Audio bytes for tests that need a file the decoder library can demux, built from the committed
// fixtures: the MPEG frames of tagged.mp3, empty ID3v2 tags of a chosen size, and the chunks of
// tagged.wav and tagged.aiff to lay out RIFF and AIFF files with odd sizes; and bytes in memory
// as the audio check reads a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tag_fixture.h"
#include "tags/internal/audio/packet_reader.h"
#include "test_support/files.h"

namespace vedided::tags::testing {

// The tag size in a 10-byte ID3v2 head, or 0 when `bytes` does not start with one.
inline size_t id3v2_size_of(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3") return 0;
  const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
  return 10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
}

// An ID3v2.4 head for a tag body of `body` bytes.
inline std::string id3v2_head(size_t body) {
  std::string h = "ID3\x04";
  h += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) h += static_cast<char>((body >> shift) & 0x7f);
  return h;
}

// An empty ID3v2.4 tag of `total` bytes (the head and zero padding).
inline std::string empty_id3v2(size_t total) {
  return id3v2_head(total - 10) + std::string(total - 10, '\0');
}

// `bytes` (which must outlive it) as the image the audio check reads.
inline internal::ByteImage image_of(const std::string& bytes) {
  return internal::ByteImage{bytes.size(), [&bytes](char* out, size_t length, uint64_t offset) {
                               std::memcpy(out, bytes.data() + offset, length);
                               return 0;
                             }};
}

// The MPEG frames of the committed tagged.mp3, without its tag.
inline std::string mpeg_frames() {
  const std::string bytes = test_support::slurp(fixture("tagged.mp3"));
  return bytes.substr(id3v2_size_of(bytes));
}

// `frames` repeated (the last copy cut) to exactly `size` bytes.
inline std::string repeated_to(const std::string& frames, size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) out += frames;
  out.resize(size);
  return out;
}

// The byte order of chunk sizes, for the `big_endian` arguments below.
inline constexpr bool kRiffSizes = false;  // little-endian
inline constexpr bool kAiffSizes = true;   // big-endian

// One chunk of a RIFF or AIFF file: its four-character id and its body (the padding byte of an
// odd body not included).
struct Chunk {
  std::string id;
  std::string body;
};

// The top-level chunks of a RIFF (little-endian sizes) or AIFF (big-endian) fixture.
inline std::vector<Chunk> chunks_of(const std::string& bytes, bool big_endian) {
  std::vector<Chunk> out;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
    const uint32_t size =
        big_endian ? (uint32_t{s[0]} << 24 | uint32_t{s[1]} << 16 | uint32_t{s[2]} << 8 | s[3])
                   : (uint32_t{s[3]} << 24 | uint32_t{s[2]} << 16 | uint32_t{s[1]} << 8 | s[0]);
    out.push_back({bytes.substr(at, 4), bytes.substr(at + 8, size)});
    at += 8 + size + (size & 1);
  }
  return out;
}

inline std::string size_field(uint32_t size, bool big_endian) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    out[big_endian ? 3 - i : i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  return out;
}

// A chunk head: the id and `size` as the file states it (which need not be the body's length).
inline std::string chunk_head(std::string_view id, uint32_t size, bool big_endian) {
  return std::string(id) + size_field(size, big_endian);
}

// The body of the first chunk `id` of a fixture.
inline std::string chunk_body(const std::string& fixture_name, std::string_view id,
                              bool big_endian) {
  for (const Chunk& c : chunks_of(test_support::slurp(fixture(fixture_name)), big_endian)) {
    if (c.id == id) return c.body;
  }
  ADD_FAILURE() << fixture_name << " has no chunk " << id;
  return "";
}

// tagged.wav's format chunk and samples, laid out as a recorder that never finished its header
// leaves them: `riff_size` and `data_size` as stated, the samples right after the data head.
inline std::string unfinished_wav(uint32_t riff_size, uint32_t data_size) {
  return chunk_head("RIFF", riff_size, kRiffSizes) + "WAVE" + chunk_head("fmt ", 16, kRiffSizes) +
         chunk_body("tagged.wav", "fmt ", kRiffSizes) + chunk_head("data", data_size, kRiffSizes) +
         chunk_body("tagged.wav", "data", kRiffSizes);
}

// tagged.wav's format chunk and samples as an RF64 file, as recorders and writers of files over
// 4 GiB lay it out: 0xFFFFFFFF in the 32-bit RIFF and data sizes, the true sizes in the ds64 chunk
// (the RIFF size, the data size, the sample count, no table). `samples_size`, when given, is the
// size the samples are repeated to.
inline std::string rf64_wav(size_t samples_size = 0) {
  const std::string fmt = chunk_body("tagged.wav", "fmt ", kRiffSizes);
  std::string samples = chunk_body("tagged.wav", "data", kRiffSizes);
  if (samples_size != 0) samples = repeated_to(samples, samples_size);
  auto le64 = [](uint64_t v) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  const std::string body_after_head = "WAVE" + chunk_head("ds64", 28, kRiffSizes) +
                                      std::string(24, '\0') + std::string(4, '\0') +
                                      chunk_head("fmt ", 16, kRiffSizes) + fmt +
                                      chunk_head("data", UINT32_MAX, kRiffSizes) + samples;
  std::string out = chunk_head("RF64", UINT32_MAX, kRiffSizes) + body_after_head;
  out.replace(20, 8, le64(out.size() - 8));  // the RIFF size
  out.replace(28, 8, le64(samples.size()));  // the data size
  out.replace(36, 8, le64(samples.size()));  // one byte a sample: 8-bit mono
  return out;
}

// tagged.mp3 behind 2 KiB of junk: its ID3v2 tag no longer starts the file.
inline std::string mp3_with_junk_before_its_tag() {
  std::string junk(2048, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = "junk!"[i % 5];
  return junk + test_support::slurp(fixture("tagged.mp3"));
}

}  // namespace vedided::tags::testing
