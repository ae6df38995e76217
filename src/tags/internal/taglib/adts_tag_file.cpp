#include "tags/internal/taglib/adts_tag_file.h"

#include <taglib/id3v2header.h>
#include <taglib/mpegheader.h>

namespace vedided::tags::internal {
namespace {

// The search reads this much at a time; the MPEG reader reads 1 KiB.
constexpr unsigned long kSearchBlock = 1 << 20;

}  // namespace

AdtsTagFile::AdtsTagFile(TagLib::IOStream* stream, const TagLib::ID3v2::FrameFactory* frames)
    : TagLib::File(stream), empty_(std::make_unique<TagLib::ID3v2::Tag>()) {
  if (!isOpen()) return;
  // The MPEG reader's order: ID3v2, ID3v1, then APE (which sits before an ID3v1 tag).
  if (const long at = find_id3v2(); at >= 0) {
    id3v2_ = std::make_unique<TagLib::ID3v2::Tag>(this, at, frames);
  }
  const long id3v1_at = find_id3v1();
  if (id3v1_at >= 0) id3v1_ = std::make_unique<TagLib::ID3v1::Tag>(this, id3v1_at);
  if (const long at = find_ape(id3v1_at); at >= 0) {
    ape_ = std::make_unique<TagLib::APE::Tag>(this, at);
  }
}

AdtsTagFile::~AdtsTagFile() = default;

TagLib::Tag* AdtsTagFile::tag() const {
  if (id3v2_) return id3v2_.get();
  if (ape_) return ape_.get();
  if (id3v1_) return id3v1_.get();
  return empty_.get();
}

// The same answer as the MPEG reader: "ID3" at the start; else none when a valid MPEG frame
// starts there; else, going through the bytes, none at the first frame sync (0xFF, then a byte
// other than 0xFF with its top three bits set) whose frame header is valid, or the position of
// the first "ID3", whichever comes first.
long AdtsTagFile::find_id3v2() {
  if (!isValid()) return -1;
  const TagLib::ByteVector identifier = TagLib::ID3v2::Header::fileIdentifier();
  seek(0);
  if (readBlock(identifier.size()) == identifier) return 0;
  if (TagLib::MPEG::Header(this, 0, true).isValid()) return -1;

  unsigned char before2 = 0, before1 = 0;  // the two bytes before the current one
  for (long position = 0;; position += static_cast<long>(kSearchBlock)) {
    seek(position);
    const TagLib::ByteVector block = readBlock(kSearchBlock);
    if (block.isEmpty()) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    const unsigned int size = block.size();
    for (unsigned int i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      if (before1 == 0xFF && b != 0xFF && (b & 0xE0) == 0xE0 &&
          TagLib::MPEG::Header(this, position + static_cast<long>(i) - 1, true).isValid()) {
        return -1;
      }
      if (before2 == 'I' && before1 == 'D' && b == '3') return position + static_cast<long>(i) - 2;
      before2 = before1;
      before1 = b;
    }
  }
}

// "TAG" 128 bytes before the end, unless those bytes are the end of an APE tag's footer.
long AdtsTagFile::find_id3v1() {
  if (!isValid()) return -1;
  if (length() >= 131) {
    seek(-131, End);
    const long at = tell() + 3;
    const TagLib::ByteVector data = readBlock(8);
    if (data.containsAt(TagLib::ID3v1::Tag::fileIdentifier(), 3) &&
        data != TagLib::APE::Tag::fileIdentifier()) {
      return at;
    }
  } else {
    seek(-128, End);
    const long at = tell();
    if (readBlock(3) == TagLib::ID3v1::Tag::fileIdentifier()) return at;
  }
  return -1;
}

// An APE footer ("APETAGEX") in the 32 bytes before the ID3v1 tag, or before the end.
long AdtsTagFile::find_ape(long id3v1_location) {
  if (!isValid()) return -1;
  if (id3v1_location >= 0) {
    seek(id3v1_location - 32, Beginning);
  } else {
    seek(-32, End);
  }
  const long at = tell();
  if (readBlock(8) == TagLib::APE::Tag::fileIdentifier()) return at;
  return -1;
}

}  // namespace vedided::tags::internal
