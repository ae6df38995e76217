/*
 * Removes the extended header of an ID3v2.3 tag at the start of an MPEG or ADTS file. The
 * original's first 14 bytes decide: unless they describe a tag this code can shorten, the stream
 * is left unedited and the result is still ok. Otherwise the tag header is rewritten with the
 * smaller size and the bytes after it are cut out.
 */
#include "tags/internal/extended_header.h"

#include <cstdint>

namespace vedided::tags::internal {
namespace {

constexpr uint64_t kHeadSize = 10;
constexpr unsigned char kUnsynchronised = 0x80;
constexpr unsigned char kExtendedHeader = 0x40;

}  // namespace

Status drop_v23_extended_header(FileType type, EditStream& stream) {
  if (type != FileType::kMpeg && type != FileType::kAac) return ok_status();
  if (stream.original_size() < kHeadSize + 4) return ok_status();
  unsigned char h[kHeadSize + 4];
  if (const int err = stream.read_original(reinterpret_cast<char*>(h), sizeof h, 0)) {
    return errno_error(err);
  }
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] != 3 ||
      (h[5] & (kExtendedHeader | kUnsynchronised)) != kExtendedHeader ||
      ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
    return ok_status();
  }
  // Seven bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257.
  const uint32_t size = uint32_t{h[6]} << 21 | uint32_t{h[7]} << 14 | uint32_t{h[8]} << 7 | h[9];
  const uint32_t extended =
      uint32_t{h[10]} << 24 | uint32_t{h[11]} << 16 | uint32_t{h[12]} << 8 | h[13];
  // Six bytes, or ten with the CRC: anything else is no extended header of version 2.3.
  if (extended != 6 && extended != 10) return ok_status();
  // The stated size leaves out its own four bytes, so 6 drops 10 and 10 drops 14.
  const uint32_t dropped = 4 + extended;
  // The first test also keeps the unsigned subtraction below from wrapping.
  if (dropped > size || kHeadSize + size > stream.original_size()) return ok_status();
  const uint32_t left = size - dropped;
  char head[kHeadSize] = {'I',
                          'D',
                          '3',
                          3,
                          static_cast<char>(h[4]),
                          static_cast<char>(h[5] & ~kExtendedHeader),
                          static_cast<char>((left >> 21) & 0x7f),
                          static_cast<char>((left >> 14) & 0x7f),
                          static_cast<char>((left >> 7) & 0x7f),
                          static_cast<char>(left & 0x7f)};
  // The new header is as long as the old one, so the extended header still starts at byte 10 when
  // it is removed.
  stream.seek(0);
  stream.writeBlock(TagLib::ByteVector(head, kHeadSize));
  stream.removeBlock(kHeadSize, dropped);
  stream.seek(0);
  return ok_status();
}

}  // namespace vedided::tags::internal
