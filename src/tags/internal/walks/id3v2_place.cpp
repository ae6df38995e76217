/*
 * Locates the ID3v2 tag of an audio file and parses it from there. The file type decides the
 * range: the whole image for MPEG and AAC, one chunk for WAV and AIFF, none otherwise. Reads are
 * cut short at the image's end, so callers check the length they got. A failed read is returned as
 * an error, a missing tag as an empty result.
 */
#include "tags/internal/walks/id3v2_place.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace vedided::tags::internal {
namespace {

// The caller must have four bytes from `at` on. The bytes 00 00 01 00 give 256 big-endian and
// 65536 little-endian.
uint32_t size_at(std::string_view b, size_t at, bool big_endian) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return big_endian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                    : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// The ID3 chunk of a WAV (RIFF or RF64) or AIFF file, wherever it lies among the top-level chunks.
Result<std::optional<Id3v2Place>> id3_chunk(const ByteImage& image, bool big_endian) {
  using Place = std::optional<Id3v2Place>;
  Result<std::string> head = read_part(image, 0, 12);
  if (!head) return std::move(head).take_error();
  if (head->size() < 12 ||
      (big_endian ? head->compare(0, 4, "FORM") != 0
                  : head->compare(0, 4, "RIFF") != 0 && head->compare(0, 4, "RF64") != 0)) {
    return Place();
  }
  // Starts at the marker value itself, so a data chunk with no ds64 chunk before it keeps the size
  // it states.
  uint64_t rf64_data = UINT32_MAX;  // the data chunk's size as an RF64 file's ds64 chunk states it
  for (uint64_t at = 12; at + 8 <= image.size;) {
    Result<std::string> chunk = read_part(image, at, 8);
    if (!chunk) return std::move(chunk).take_error();
    const std::string id = text::to_lower(chunk->substr(0, 4));
    uint64_t size = size_at(*chunk, 4, big_endian);
    if (id == "ds64") {
      Result<std::string> ds64 = read_part(image, at + 8, 16);
      if (!ds64) return std::move(ds64).take_error();
      if (ds64->size() >= 16) {
        // Low word first: words 0 and 1 make 4294967296 bytes.
        rf64_data = uint64_t{size_at(*ds64, 8, false)} | uint64_t{size_at(*ds64, 12, false)} << 32;
      }
    }
    if (id == "data" && size == UINT32_MAX) size = rf64_data;
    // The id was lowercased, so "ID3 " matches too. A chunk stated too long ends with the image.
    if (id == "id3 ") return Place(Id3v2Place{at + 8, std::min(image.size, at + 8 + size)});
    // Chunks are padded to even length: one of 5 bytes at 12 puts the next at 26.
    at += 8 + size + (size & 1);
  }
  return Place();
}

}  // namespace

Result<std::string> read_part(const ByteImage& image, uint64_t offset, uint64_t length) {
  if (offset >= image.size) return std::string();
  std::string out(static_cast<size_t>(std::min(length, image.size - offset)), '\0');
  if (const int err = image.read(out.data(), out.size(), offset)) return errno_error(err);
  return out;
}

Result<std::optional<Id3v2Place>> id3v2_place(const ByteImage& image, FileType type) {
  if (type == FileType::kMpeg || type == FileType::kAac) {
    return std::optional<Id3v2Place>(Id3v2Place{0, image.size});
  }
  if (type == FileType::kWav) return id3_chunk(image, false);
  if (type == FileType::kAiff) return id3_chunk(image, true);
  return std::optional<Id3v2Place>();
}

Result<std::optional<id3v2::Tag>> read_id3v2_at(const ByteImage& image, uint64_t offset,
                                                uint64_t end) {
  Result<std::string> head = read_part(image, offset, id3v2::kHeaderSize);
  if (!head) return std::move(head).take_error();
  const std::optional<id3v2::Header> header = id3v2::parse_header(*head);
  // The range check also keeps `end - offset - 10` below from wrapping.
  if (!header || offset + id3v2::kHeaderSize > end) return std::optional<id3v2::Tag>();
  Result<std::string> body = read_part(image, offset + id3v2::kHeaderSize,
                                       std::min<uint64_t>(header->size, end - offset - 10));
  if (!body) return std::move(body).take_error();
  return std::optional<id3v2::Tag>(id3v2::read_tag(*header, std::move(*body)));
}

Result<std::vector<id3v2::Tag>> read_primary_id3v2(const ByteImage& image, FileType type) {
  std::vector<id3v2::Tag> out;
  Result<std::optional<Id3v2Place>> place = id3v2_place(image, type);
  if (!place) return std::move(place).take_error();
  if (!*place) return out;
  const bool chained = type == FileType::kMpeg || type == FileType::kAac;
  for (uint64_t at = (*place)->offset; at < (*place)->end;) {
    Result<std::optional<id3v2::Tag>> tag = read_id3v2_at(image, at, (*place)->end);
    if (!tag) return std::move(tag).take_error();
    if (!*tag) break;
    // Steps by the stated size, even if the body was cut short: 200 bytes with a footer move 220.
    // This must precede the move of the tag below.
    at += id3v2::kHeaderSize + (*tag)->header.size + ((*tag)->header.has_footer() ? 10 : 0);
    out.push_back(std::move(**tag));
    // Only tags at the start of MPEG and AAC files may follow one another; a chunk gives one at
    // most.
    if (!chained) break;
  }
  return out;
}

}  // namespace vedided::tags::internal
