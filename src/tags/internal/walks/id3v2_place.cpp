#include "tags/internal/walks/id3v2_place.h"

#include <algorithm>
#include <utility>

#include "tags/internal/walks/riff_chunks.h"

namespace vedided::tags::internal {
namespace {

using image_bytes::read_part;

// The ID3 chunk of a WAV (RIFF or RF64) or AIFF file, the first of the top-level chunks whose id
// the tag library takes for one.
Result<std::optional<Id3v2Place>> id3_chunk(const ByteImage& image, bool big_endian) {
  using Place = std::optional<Id3v2Place>;
  Result<RiffWalk> walk = RiffWalk::of(image, big_endian);
  if (!walk) return std::move(walk).take_error();
  if (big_endian ? !walk->head().aiff() : !walk->head().riff()) return Place();
  RiffChunk chunk;
  for (;;) {
    Result<bool> more = walk->next(chunk);
    if (!more) return std::move(more).take_error();
    if (!*more) return Place();
    if (chunk.id == "ID3 " || chunk.id == "id3 ") {
      return Place(Id3v2Place{chunk.body(), chunk.body() + chunk.size});
    }
  }
}

}  // namespace

Result<std::optional<Id3v2Place>> id3v2_place(const ByteImage& image, FileType type) {
  if (type == FileType::kMpeg || type == FileType::kAac) {
    return std::optional<Id3v2Place>(Id3v2Place{0, image.size});
  }
  if (type == FileType::kWav) return id3_chunk(image, false);
  if (type == FileType::kAiff) return id3_chunk(image, true);
  return std::optional<Id3v2Place>();
}

Result<std::optional<PlacedTag>> id3v2_header_at(const ByteImage& image, uint64_t offset,
                                                 uint64_t end) {
  using Placed = std::optional<PlacedTag>;
  Result<std::string> head = read_part(image, offset, id3v2::kHeaderSize);
  if (!head) return std::move(head).take_error();
  const std::optional<id3v2::Header> header = id3v2::parse_header(*head);
  if (!header || end < id3v2::kHeaderSize || offset > end - id3v2::kHeaderSize) return Placed();
  const uint64_t body = offset + id3v2::kHeaderSize;
  return Placed(PlacedTag{offset, *header, body + std::min<uint64_t>(header->size, end - body)});
}

Result<std::optional<id3v2::Tag>> read_id3v2_at(const ByteImage& image, uint64_t offset,
                                                uint64_t end) {
  Result<std::optional<PlacedTag>> placed = id3v2_header_at(image, offset, end);
  if (!placed) return std::move(placed).take_error();
  if (!*placed) return std::optional<id3v2::Tag>();
  Result<id3v2::Tag> tag = read_placed_id3v2(image, **placed);
  if (!tag) return std::move(tag).take_error();
  return std::optional<id3v2::Tag>(std::move(*tag));
}

Result<id3v2::Tag> read_placed_id3v2(const ByteImage& image, const PlacedTag& tag) {
  const uint64_t body = tag.offset + id3v2::kHeaderSize;
  Result<std::string> bytes = read_part(image, body, tag.end - body);
  if (!bytes) return std::move(bytes).take_error();
  return id3v2::read_tag(tag.header, std::move(*bytes));
}

Result<std::vector<PlacedTag>> primary_id3v2_tags(const ByteImage& image, FileType type,
                                                  size_t most) {
  std::vector<PlacedTag> out;
  Result<std::optional<Id3v2Place>> place = id3v2_place(image, type);
  if (!place) return std::move(place).take_error();
  if (!*place) return out;
  const bool chained = type == FileType::kMpeg || type == FileType::kAac;
  for (uint64_t at = (*place)->offset; at < (*place)->end && out.size() < most;) {
    Result<std::optional<PlacedTag>> tag = id3v2_header_at(image, at, (*place)->end);
    if (!tag) return std::move(tag).take_error();
    if (!*tag) break;
    const id3v2::Header& header = (*tag)->header;
    at += id3v2::kHeaderSize + header.size + (header.has_footer() ? id3v2::kHeaderSize : 0);
    out.push_back(**tag);
    if (!chained) break;
  }
  return out;
}

Result<std::vector<id3v2::Tag>> read_primary_id3v2(const ByteImage& image, FileType type) {
  Result<std::vector<PlacedTag>> placed = primary_id3v2_tags(image, type);
  if (!placed) return std::move(placed).take_error();
  std::vector<id3v2::Tag> out;
  for (const PlacedTag& tag : *placed) {
    Result<id3v2::Tag> read = read_placed_id3v2(image, tag);
    if (!read) return std::move(read).take_error();
    out.push_back(std::move(*read));
  }
  return out;
}

}  // namespace vedided::tags::internal
