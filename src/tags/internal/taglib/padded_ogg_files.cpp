#include "tags/internal/taglib/padded_ogg_files.h"

#include <taglib/tbytevector.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vedided::tags::internal {
namespace {

// The room a new comment gets when it does not fit the old packet, and the most room a fitting
// one may leave (the ID3v2 writer's rule): 1% of the file, kept between these two.
constexpr unsigned kPadding = 1024;
constexpr long kMostRoomKept = 1024 * 1024;

// A page head: "OggS", version, flags, granule position, serial number, page number, checksum,
// the number of lacing values, then the lacing values.
constexpr unsigned kHeadBytes = 27;
constexpr unsigned kSerialField = 14;
constexpr unsigned kChecksumField = 22;
constexpr unsigned kLacingCountField = 26;

enum class Codec { kVorbis, kOpus };

// Where the comments of a comment packet end (behind the `magic` bytes: the vendor's length and
// text, the count, each comment's length and text); nothing when a length runs past the packet.
std::optional<unsigned> comments_end(const TagLib::ByteVector& packet, unsigned magic) {
  unsigned at = magic;
  auto length_at = [&](unsigned& out) {
    if (packet.size() < 4 || at > packet.size() - 4) return false;
    out = packet.toUInt(at, /*mostSignificantByteFirst=*/false);
    at += 4;
    return true;
  };
  unsigned vendor = 0, count = 0;
  if (!length_at(vendor) || vendor > packet.size() - at) return std::nullopt;
  at += vendor;
  if (!length_at(count)) return std::nullopt;
  for (unsigned i = 0; i < count; ++i) {
    unsigned length = 0;
    if (!length_at(length) || length > packet.size() - at) return std::nullopt;
    at += length;
  }
  return at;
}

// The new comment packet: `rendered` (magic and comments, a Vorbis one with its framing bit) with
// room behind it, as the header describes.
TagLib::ByteVector with_room(const TagLib::ByteVector& old, TagLib::ByteVector rendered,
                             Codec codec, long file_length) {
  if (codec == Codec::kOpus) {
    const std::optional<unsigned> end = comments_end(old, 8);
    if (end && *end < old.size() && (static_cast<unsigned char>(old[*end]) & 1) != 0) {
      rendered.append(old.mid(*end));  // extra data to be kept
      return rendered;
    }
  }
  const long most = std::clamp(file_length / 100, static_cast<long>(kPadding), kMostRoomKept);
  const bool fits =
      rendered.size() <= old.size() && static_cast<long>(old.size() - rendered.size()) <= most;
  rendered.resize(fits ? old.size() : rendered.size() + kPadding, '\0');
  return rendered;
}

// One page that holds bytes of the packet, rewritten: where it starts and its new bytes.
struct RewrittenPage {
  long offset = 0;
  TagLib::ByteVector bytes;
};

// Writes `packet` (as long as the stream's packet `index`) into the pages that hold packet
// `index` of the stream of the file's first page, each page keeping its place and its lacing,
// its checksum made anew. Nothing is written, and false answered, when the pages do not hold a
// packet of that length there.
bool write_into_its_pages(TagLib::File& file, unsigned index, const TagLib::ByteVector& packet) {
  const long length = file.length();
  std::vector<RewrittenPage> pages;
  unsigned current = 0;  // the packet the next segment belongs to
  unsigned taken = 0;    // bytes of `packet` placed so far
  unsigned serial = 0;
  bool ended = false;
  for (long at = 0; !ended;) {
    file.seek(at);
    const TagLib::ByteVector head = file.readBlock(kHeadBytes);
    if (head.size() != kHeadBytes || !head.startsWith("OggS")) return false;
    const unsigned segments = static_cast<unsigned char>(head[kLacingCountField]);
    const TagLib::ByteVector lacing = file.readBlock(segments);
    if (lacing.size() != segments) return false;
    unsigned body = 0;
    for (unsigned s = 0; s < segments; ++s) body += static_cast<unsigned char>(lacing[s]);
    const long page_length = static_cast<long>(kHeadBytes + segments + body);
    if (page_length > length - at) return false;
    const unsigned page_serial = head.toUInt(kSerialField, false);
    if (at == 0) serial = page_serial;
    if (page_serial != serial) return false;  // another stream's page among the headers
    std::optional<RewrittenPage> page;
    unsigned in_body = 0;
    for (unsigned s = 0; s < segments && !ended; ++s) {
      const unsigned segment = static_cast<unsigned char>(lacing[s]);
      if (current == index) {
        if (!page) {
          file.seek(at);
          page = RewrittenPage{at, file.readBlock(static_cast<unsigned long>(page_length))};
          if (static_cast<long>(page->bytes.size()) != page_length) return false;
        }
        if (segment > packet.size() - taken) return false;
        std::memcpy(page->bytes.data() + kHeadBytes + segments + in_body, packet.data() + taken,
                    segment);
        taken += segment;
        ended = segment < 255;
      }
      if (segment < 255) ++current;
      in_body += segment;
    }
    if (page) pages.push_back(std::move(*page));
    at += page_length;
  }
  if (taken != packet.size()) return false;
  for (RewrittenPage& page : pages) {
    std::memset(page.bytes.data() + kChecksumField, 0, 4);
    const TagLib::ByteVector checksum = TagLib::ByteVector::fromUInt(page.bytes.checksum(), false);
    std::memcpy(page.bytes.data() + kChecksumField, checksum.data(), 4);
    file.seek(page.offset);
    file.writeBlock(page.bytes);
  }
  return true;
}

// The save of either codec: the comment packet (packet 1) with room, written into its own pages
// when its length stays, else laid out anew by the tag library.
template <class OggFile>
bool save_with_room(OggFile& file, TagLib::ByteVector rendered, Codec codec) {
  if (file.readOnly() || !file.isValid()) return false;
  const TagLib::ByteVector old = file.packet(1);
  const TagLib::ByteVector packet = with_room(old, std::move(rendered), codec, file.length());
  if (packet.size() == old.size() && write_into_its_pages(file, 1, packet)) return true;
  file.setPacket(1, packet);
  return file.TagLib::Ogg::File::save();
}

}  // namespace

bool PaddedVorbisFile::save() {
  TagLib::ByteVector rendered("\x03vorbis", 7);
  rendered.append(tag()->render(/*addFramingBit=*/true));
  return save_with_room(*this, std::move(rendered), Codec::kVorbis);
}

bool PaddedOpusFile::save() {
  TagLib::ByteVector rendered("OpusTags", 8);
  rendered.append(tag()->render(/*addFramingBit=*/false));
  return save_with_room(*this, std::move(rendered), Codec::kOpus);
}

}  // namespace vedided::tags::internal
