#include "tags/internal/taglib/extended_header.h"

#include <algorithm>
#include <utility>

#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/id3v2_reader.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
namespace {

constexpr uint64_t kExtendedHeaderRead = 64;

}  // namespace

Result<ExtendedHeaderReading> read_extended_header(const ByteImage& image, FileType type) {
  ExtendedHeaderReading out;
  Result<std::optional<Id3v2Place>> place = id3v2_place(image, type);
  if (!place) return std::move(place).take_error();
  if (!*place) return out;
  const uint64_t at = (*place)->offset, end = (*place)->end;
  if (end < at + id3v2::kHeaderSize) return out;
  std::string head(id3v2::kHeaderSize, '\0');
  if (const int err = image.read(head.data(), head.size(), at)) return errno_error(err);
  const std::optional<id3v2::Header> header = id3v2::parse_header(head);
  if (!header || !header->has_extended_header()) return out;
  // An extended header takes a few bytes (doubled at most by unsynchronisation): the body's start
  // is enough to read it.
  std::string body(static_cast<size_t>(std::min<uint64_t>(
                       {header->size, end - at - id3v2::kHeaderSize, kExtendedHeaderRead})),
                   '\0');
  if (const int err = image.read(body.data(), body.size(), at + id3v2::kHeaderSize)) {
    return errno_error(err);
  }
  if (header->version < 4 && header->unsynchronised()) body = id3v2::undo_unsynchronisation(body);
  const id3v2::ExtendedHeader extended = id3v2::parse_extended_header(*header, body);
  out.misfit = !extended.fits;
  // The stated size is the first thing after the tag's header; it holds no 0xFF byte, so an
  // unsynchronised tag stores it as it is.
  if (extended.size_as_v24) {
    out.fix = ShownBytes{(*place)->offset + id3v2::kHeaderSize, *extended.size_as_v24};
  }
  return out;
}

Status mend_extended_header(FileType type, EditStream& stream) {
  const ByteImage image{stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
                          return stream.read_original(out, length, offset);
                        }};
  Result<ExtendedHeaderReading> reading = read_extended_header(image, type);
  if (!reading) return std::move(reading).take_error();
  if (reading->misfit) return make_error(std::string(kItemsWouldBeLost));
  if (reading->fix) {
    stream.seek(static_cast<long>(reading->fix->offset));
    stream.writeBlock(TagLib::ByteVector(reading->fix->bytes.data(),
                                         static_cast<unsigned int>(reading->fix->bytes.size())));
    stream.seek(0);
  }
  return ok_status();
}

}  // namespace vedided::tags::internal
