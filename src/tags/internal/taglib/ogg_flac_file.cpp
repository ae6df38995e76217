#include "tags/internal/taglib/ogg_flac_file.h"

#include <taglib/tbytevector.h>
#include <taglib/xiphcomment.h>

#include "tags/picture.h"

namespace vedided::tags::internal {
namespace {

// A metadata block head: the last-block flag and the block type in its first byte, then the
// body's length in 24 bits.
constexpr unsigned char kLastBlock = 0x80;
constexpr unsigned char kBlockType = 0x7f;
constexpr unsigned char kPaddingBlock = 1;
constexpr unsigned char kCommentBlock = 4;
constexpr unsigned char kPictureBlock = 6;
constexpr unsigned int kMaxBlockLength = 0xFFFFFF;
// Header packets looked at for the comment block: far more than any stream has.
constexpr unsigned int kMaxHeaderPackets = 1024;
constexpr unsigned int kBlockHead = 4;

TagLib::ByteVector block_head(unsigned char type, unsigned int length, unsigned char flags) {
  TagLib::ByteVector head = TagLib::ByteVector::fromUInt(length);
  head[0] = static_cast<char>(type | (flags & kLastBlock));
  return head;
}

bool front_cover_block(const TagLib::ByteVector& block) {
  return (static_cast<unsigned char>(block[0]) & kBlockType) == kPictureBlock &&
         block.size() >= kBlockHead + 4 &&
         block.toUInt(kBlockHead, true) == static_cast<unsigned int>(kFrontCover);
}

}  // namespace

bool OggFlacFile::save() {
  // The first packet holds the mapping's head and the stream information; the metadata blocks
  // follow one a packet, up to the one flagged last.
  unsigned int comment = 0;
  for (unsigned int i = 1; i < kMaxHeaderPackets; ++i) {
    const TagLib::ByteVector block = packet(i);
    if (block.size() < kBlockHead) return false;
    const auto head = static_cast<unsigned char>(block[0]);
    if ((head & kBlockType) == kCommentBlock && comment == 0) {
      TagLib::ByteVector body = tag()->render(/*addFramingBit=*/false);
      if (body.size() > kMaxBlockLength) return false;
      comment = i;
      TagLib::ByteVector rewritten = block_head(kCommentBlock, body.size(), head);
      rewritten.append(body);
      setPacket(i, rewritten);
      if (!drop_front_covers_) break;
    } else if (drop_front_covers_ && front_cover_block(block)) {
      setPacket(i, block_head(kPaddingBlock, 0, head));
    }
    if ((head & kLastBlock) != 0) break;
  }
  if (comment == 0) return false;
  return TagLib::Ogg::File::save();
}

}  // namespace vedided::tags::internal
