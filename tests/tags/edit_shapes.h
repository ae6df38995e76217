// Files for the tests of what an edit keeps: ID3v2.4 frames and tags (with and without an
// extended header, with and without its CRC) beside the version 2.3 ones of tag_shapes.h, any such
// tag at the head of an MPEG or ADTS stream or in the ID3 chunk of a WAV or AIFF file, and the
// tags that hold texts the reader shows otherwise than they are stored: a genre the tag library
// reads as nothing, a double space, a correct "36°C", Chinese stored as GBK in a Latin-1 frame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "audio_fixture.h"
#include "tag_shapes.h"
#include "tags/file_type.h"

namespace vedided::tags::testing {

inline std::string synchsafe_bytes(size_t v) {
  std::string out;
  for (int shift : {21, 14, 7, 0}) out += static_cast<char>((v >> shift) & 0x7f);
  return out;
}

// An ID3v2.4 frame: its size synchsafe, no flags.
inline std::string v24_frame(std::string_view id, std::string_view body) {
  return std::string(id) + synchsafe_bytes(body.size()) + std::string(2, '\0') + std::string(body);
}
// A UTF-8 text frame (encoding 3).
inline std::string v24_text(std::string_view id, std::string_view text) {
  return v24_frame(id, "\x03" + std::string(text));
}
// A whole ID3v2.4 tag: the head (with `flags`), `body` and `padding` zero bytes.
inline std::string v24_tag(const std::string& body, unsigned char flags = 0, size_t padding = 256) {
  return std::string("ID3\x04", 4) + '\0' + static_cast<char>(flags) +
         synchsafe_bytes(body.size() + padding) + body + std::string(padding, '\0');
}

// The extended headers (the tag's flag 0x40 announces them), as writers lay them out.
// Version 2.3: its size without its own four bytes, flags, the padding's size, and with the CRC
// flag four CRC bytes.
inline std::string v23_extended_header(bool crc, size_t padding = 256) {
  return crc ? be32_bytes(10) + std::string("\x80\0", 2) + be32_bytes(padding) + "\x12\x34\x56\x78"
             : be32_bytes(6) + std::string(2, '\0') + be32_bytes(padding);
}
// Version 2.4: its size synchsafe with its own bytes, one flag byte, and with the CRC flag its
// data (a length byte and five synchsafe bytes).
inline std::string v24_extended_header(bool crc) {
  return crc ? synchsafe_bytes(12) + "\x01\x20\x05" + std::string("\x01\x12\x34\x56\x78", 5)
             : synchsafe_bytes(6) + std::string("\x01\0", 2);
}

// The ADTS frames of the committed tagged.aac, without its tag.
inline std::string adts_frames() {
  const std::string bytes = test_support::slurp(fixture("tagged.aac"));
  return bytes.substr(id3v2_size_of(bytes));
}
// `tag` at the head of those frames.
inline std::string adts_with(const std::string& tag) { return tag + adts_frames(); }

// A RIFF or AIFF file of the committed one's format and samples, with `tag` in its ID3 chunk.
inline std::string riff_with_id3_chunk(const std::string& tag, bool aiff) {
  const bool order = aiff ? kAiffSizes : kRiffSizes;
  const char* fixture_name = aiff ? "tagged.aiff" : "tagged.wav";
  std::string body = aiff ? "AIFF" : "WAVE";
  for (const char* id :
       aiff ? std::vector<const char*>{"COMM", "SSND"} : std::vector<const char*>{"fmt ", "data"}) {
    const std::string chunk = chunk_body(fixture_name, id, order);
    body += chunk_head(id, static_cast<uint32_t>(chunk.size()), order) + chunk;
    if (chunk.size() % 2 != 0) body += '\0';
  }
  body += chunk_head(aiff ? "ID3 " : "id3 ", static_cast<uint32_t>(tag.size()), order) + tag;
  if (tag.size() % 2 != 0) body += '\0';
  return chunk_head(aiff ? "FORM" : "RIFF", static_cast<uint32_t>(body.size()), order) + body;
}

// A tag placed in a file of `type` (MPEG, AAC, WAV or AIFF), with its name's extension.
struct Placed {
  FileType type;
  const char* extension;
  std::string (*place)(const std::string& tag);
};
inline const Placed kId3Containers[] = {
    {FileType::kMpeg, ".mp3", [](const std::string& tag) { return mp3_with(tag); }},
    {FileType::kAac, ".aac", [](const std::string& tag) { return adts_with(tag); }},
    {FileType::kWav, ".wav",
     [](const std::string& tag) { return riff_with_id3_chunk(tag, false); }},
    {FileType::kAiff, ".aiff",
     [](const std::string& tag) { return riff_with_id3_chunk(tag, true); }},
};

}  // namespace vedided::tags::testing
