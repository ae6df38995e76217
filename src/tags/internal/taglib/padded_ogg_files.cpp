#include "tags/internal/taglib/padded_ogg_files.h"

#include <taglib/tbytevector.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "tags/internal/taglib/stream_image.h"
#include "tags/internal/walks/ogg_pages.h"

namespace vedided::tags::internal {
namespace {

// The room a new comment gets when it does not fit the old packet, and the most room a fitting
// one may leave (the ID3v2 writer's rule): 1% of the file, kept between these two.
constexpr unsigned kPadding = 1024;
constexpr long kMostRoomKept = 1024 * 1024;

// Where a page head holds its checksum.
constexpr unsigned kChecksumField = 22;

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

// Writes `packet` (as long as the stream's packet `index`) into the pages that hold packet
// `index` of the stream of the file's first page, each page keeping its place and its lacing,
// its checksum made anew. Nothing is written, and false answered, when the pages do not hold a
// packet of that length there.
bool write_into_its_pages(TagLib::File& file, unsigned index, const TagLib::ByteVector& packet) {
  const ByteImage image = file_image(file);
  Result<std::optional<std::vector<OggPacketRun>>> found = ogg_packet_runs(image, index);
  if (!found || !*found) return false;
  const std::vector<OggPacketRun>& runs = **found;
  uint64_t total = 0;
  for (const OggPacketRun& run : runs) total += run.length;
  if (total != packet.size()) return false;
  std::vector<std::pair<long, TagLib::ByteVector>> pages;
  unsigned taken = 0;  // bytes of `packet` placed so far
  for (const OggPacketRun& run : runs) {
    const auto length = static_cast<unsigned long>(run.page_end - run.page);
    file.seek(static_cast<long>(run.page));
    TagLib::ByteVector page = file.readBlock(length);
    if (page.size() != length) return false;
    std::memcpy(page.data() + (run.at - run.page), packet.data() + taken, run.length);
    taken += static_cast<unsigned>(run.length);
    std::memset(page.data() + kChecksumField, 0, 4);
    const TagLib::ByteVector checksum = TagLib::ByteVector::fromUInt(page.checksum(), false);
    std::memcpy(page.data() + kChecksumField, checksum.data(), 4);
    pages.emplace_back(static_cast<long>(run.page), std::move(page));
  }
  for (const auto& [offset, bytes] : pages) {
    file.seek(offset);
    file.writeBlock(bytes);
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
