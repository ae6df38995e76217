#include "tags/internal/stored_genre.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/textidentificationframe.h>

#include <memory>

namespace vedided::tags::internal {
namespace {

using TagLib::ByteVector;
namespace SynchData = TagLib::ID3v2::SynchData;
using TagLib::ID3v2::TextIdentificationFrame;

constexpr unsigned kHeadSize = 10;
// How many places that start like the tag's head are looked at before giving up.
constexpr int kMaxCandidates = 16;

// The flags of a tag head as the tag library read them.
unsigned flags_of(const TagLib::ID3v2::Header& h) {
  return (h.unsynchronisation() ? 0x80u : 0u) | (h.extendedHeader() ? 0x40u : 0u) |
         (h.experimentalIndicator() ? 0x20u : 0u) | (h.footerPresent() ? 0x10u : 0u);
}

bool is_head_of(const ByteVector& head, const TagLib::ID3v2::Header& h) {
  if (head.size() < kHeadSize || !head.startsWith("ID3")) return false;
  if (static_cast<unsigned char>(head[3]) != h.majorVersion()) return false;
  if ((static_cast<unsigned char>(head[5]) & 0xF0u) != flags_of(h)) return false;
  return SynchData::toUInt(head.mid(6, 4)) == h.tagSize();
}

// The tag's body (what follows its 10-byte head), found at the start of `file` or further on by
// its head (the ID3 chunk of a WAV or AIFF file).
std::optional<ByteVector> tag_body(TagLib::File& file, const TagLib::ID3v2::Header& h) {
  ByteVector pattern("ID3", 3);
  pattern.append(static_cast<char>(h.majorVersion()));
  long at = 0;
  for (int tried = 0; tried < kMaxCandidates && at >= 0; ++tried) {
    file.seek(at);
    if (is_head_of(file.readBlock(kHeadSize), h)) {
      ByteVector body = file.readBlock(h.tagSize());
      if (body.size() != h.tagSize()) return std::nullopt;
      return body;
    }
    at = file.find(pattern, at + 1);
  }
  return std::nullopt;
}

// The data of each genre frame of a tag body, walked as the tag library walks it: up to the
// padding, a frame of size 0 or one that runs past the tag. Nothing when a genre frame is
// compressed or encrypted, or the tag's layout is one this does not read.
std::optional<std::vector<ByteVector>> genre_frame_data(ByteVector body,
                                                        const TagLib::ID3v2::Header& h) {
  const unsigned version = h.majorVersion();
  if (version < 2 || version > 4) return std::nullopt;
  if (h.unsynchronisation() && version <= 3) body = SynchData::decode(body);
  unsigned pos = 0;
  if (h.extendedHeader()) {
    // Version 2.2 has no extended header: the flag stands for compression there.
    if (version == 2 || body.size() < 4) return std::nullopt;
    // Version 2.3 states the size without its own four bytes; 2.4 with them, synchsafe.
    pos = version == 3 ? 4 + body.toUInt(0u, true) : SynchData::toUInt(body.mid(0, 4));
  }
  const unsigned id_size = version == 2 ? 3 : 4;
  const unsigned head_size = version == 2 ? 6 : 10;
  const ByteVector genre = version == 2 ? ByteVector("TCO", 3) : ByteVector("TCON", 4);
  std::vector<ByteVector> out;
  while (pos + head_size <= body.size() && body[pos] != '\0') {
    const unsigned size = version == 2   ? body.toUInt(pos + 3, 3, true)
                          : version == 3 ? body.toUInt(pos + 4, true)
                                         : SynchData::toUInt(body.mid(pos + 4, 4));
    if (size == 0 || size > body.size() - pos - head_size) break;
    if (body.mid(pos, id_size) == genre) {
      ByteVector data = body.mid(pos + head_size, size);
      if (version >= 3) {
        const auto format = static_cast<unsigned char>(body[pos + 9]);
        if (version == 3) {
          if ((format & 0xC0u) != 0) return std::nullopt;  // compressed, encrypted
          if ((format & 0x20u) != 0) data = data.mid(1);   // a grouping byte
        } else {
          if ((format & 0x0Cu) != 0) return std::nullopt;  // compressed, encrypted
          if ((format & 0x40u) != 0) data = data.mid(1);   // a grouping byte
          if ((format & 0x01u) != 0) data = data.mid(4);   // the data length
          if ((format & 0x02u) != 0) data = SynchData::decode(data);
        }
      }
      out.push_back(data);
    }
    pos += head_size + size;
  }
  return out;
}

// `data` as a version 2.4 genre frame without flags.
ByteVector genre_frame(const ByteVector& data) {
  ByteVector frame("TCON", 4);
  frame.append(SynchData::fromUInt(data.size()));
  frame.append(ByteVector(2, '\0'));
  frame.append(data);
  return frame;
}

// The values of a genre frame as the tag library reads them, references and all.
TagLib::StringList values_as_read(const ByteVector& frame) {
  TagLib::ID3v2::Header header;
  header.setMajorVersion(4);
  std::unique_ptr<TagLib::ID3v2::Frame> parsed(
      TagLib::ID3v2::FrameFactory::instance()->createFrame(frame, &header));
  const auto* text = dynamic_cast<const TextIdentificationFrame*>(parsed.get());
  return text ? text->fieldList() : TagLib::StringList();
}

}  // namespace

std::optional<std::vector<TagLib::StringList>> stored_genres(TagLib::File& file,
                                                             const TagLib::ID3v2::Tag& tag) {
  const TagLib::ID3v2::FrameList& read = tag.frameList("TCON");
  std::vector<TagLib::StringList> out;
  if (read.isEmpty()) return out;
  const std::optional<ByteVector> body = tag_body(file, *tag.header());
  if (!body) return std::nullopt;
  const std::optional<std::vector<ByteVector>> data = genre_frame_data(*body, *tag.header());
  if (!data || data->size() != read.size()) return std::nullopt;
  auto frame = read.begin();
  for (const ByteVector& d : *data) {
    const auto* was = dynamic_cast<const TextIdentificationFrame*>(*frame++);
    const ByteVector bytes = genre_frame(d);
    if (was == nullptr || values_as_read(bytes) != was->fieldList()) return std::nullopt;
    out.push_back(TextIdentificationFrame(bytes).fieldList());
  }
  return out;
}

void keep_stored_genres(TagLib::File& file, TagLib::ID3v2::Tag& tag) {
  const std::optional<std::vector<TagLib::StringList>> stored = stored_genres(file, tag);
  if (!stored) return;
  auto values = stored->begin();
  for (TagLib::ID3v2::Frame* frame : tag.frameList("TCON")) {
    auto* text = dynamic_cast<TextIdentificationFrame*>(frame);
    const TagLib::StringList& as_stored = *values++;
    if (text != nullptr && text->fieldList() != as_stored) text->setText(as_stored);
  }
}

}  // namespace vedided::tags::internal
