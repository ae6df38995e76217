#include "tags/internal/ogg_flac_file.h"

#include <taglib/tbytevector.h>
#include <taglib/xiphcomment.h>

namespace vedided::tags::internal {
namespace {

// A metadata block head: the last-block flag and the block type in its first byte, then the
// body's length in 24 bits.
constexpr unsigned char kLastBlock = 0x80;
constexpr unsigned char kBlockType = 0x7f;
constexpr unsigned char kCommentBlock = 4;
constexpr unsigned int kMaxBlockLength = 0xFFFFFF;
// Header packets looked at for the comment block: far more than any stream has.
constexpr unsigned int kMaxHeaderPackets = 1024;

}  // namespace

bool OggFlacFile::save() {
  // The first packet holds the mapping's head and the stream information; the metadata blocks
  // follow one a packet, up to the one flagged last.
  for (unsigned int i = 1; i < kMaxHeaderPackets; ++i) {
    const TagLib::ByteVector block = packet(i);
    if (block.size() < 4) return false;
    const auto head = static_cast<unsigned char>(block[0]);
    if ((head & kBlockType) == kCommentBlock) {
      TagLib::ByteVector body = tag()->render(/*addFramingBit=*/false);
      if (body.size() > kMaxBlockLength) return false;
      TagLib::ByteVector rewritten = TagLib::ByteVector::fromUInt(body.size());
      rewritten[0] = static_cast<char>(kCommentBlock | (head & kLastBlock));
      rewritten.append(body);
      setPacket(i, rewritten);
      return TagLib::Ogg::File::save();
    }
    if ((head & kLastBlock) != 0) return false;
  }
  return false;
}

}  // namespace vedided::tags::internal
