/*
 * Finds the stream marker of a FLAC image and steps from one metadata block head to the next. A
 * walk exists only once `of` has found the marker, and starts right behind it. Each `next` reads
 * four bytes and moves on by the length they state, so a large picture costs no read.
 */
#include "tags/internal/walks/flac_blocks.h"

#include <string>
#include <utility>

#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {

Result<std::optional<FlacBlockWalk>> FlacBlockWalk::of(const ByteImage& image) {
  using Walk = std::optional<FlacBlockWalk>;
  // Behind a head tag, as the tag library skips it (a footer included), or behind its header
  // alone where its size is no synchsafe number.
  uint64_t from = 0;
  Result<std::string> head = image_bytes::read_part(image, 0, id3v2::kHeaderSize);
  if (!head) return std::move(head).take_error();
  if (head->size() == id3v2::kHeaderSize && head->starts_with("ID3")) {
    from = id3v2::stated_tag_end(*head).value_or(id3v2::kHeaderSize);
    const std::optional<id3v2::Header> header = id3v2::parse_header(*head);
    if (header && header->has_footer()) from += id3v2::kHeaderSize;
  }
  Result<std::optional<uint64_t>> marker = image_bytes::find(image, "fLaC", from);
  if (!marker) return std::move(marker).take_error();
  if (!*marker) return Walk();
  return Walk(FlacBlockWalk(image, **marker + 4));
}

Result<bool> FlacBlockWalk::next(FlacBlock& block) {
  // A block may state a length past the image, so the position is checked before the subtraction,
  // which would otherwise wrap.
  if (done_ || at_ >= image_->size || image_->size - at_ < 4) return false;
  Result<std::string> head = image_bytes::read_part(*image_, at_, 4);
  if (!head) return std::move(head).take_error();
  block.kind = static_cast<unsigned>(image_bytes::byte_at(*head, 0) & 0x7f);
  block.last = (image_bytes::byte_at(*head, 0) & 0x80) != 0;
  block.head = at_;
  block.size = image_bytes::be(*head, 1, 3);
  // A head 84 00 00 28 at offset 42 is the last block, kind 4, 40 bytes long: the position becomes
  // 86.
  at_ = block.body() + block.size;
  done_ = block.last;
  return true;
}

}  // namespace vedided::tags::internal
