#include "tags/internal/walks/riff_chunks.h"

#include <algorithm>
#include <utility>

namespace vedided::tags::internal {
namespace {

using image_bytes::add_offsets;

constexpr uint64_t kRiffFileHead = 12;
constexpr uint64_t kRiffChunkHead = 8;
// The head, then an RF64 file's ds64 chunk head and the two sizes it starts with.
constexpr uint64_t kRiffHeadRead = kRiffFileHead + kRiffChunkHead + 16;

uint32_t size_at(std::string_view b, size_t at, bool big_endian) {
  return big_endian ? image_bytes::be32(b, at) : image_bytes::le32(b, at);
}

// Four printable ASCII characters (a space included), as the tag library requires of an id.
bool chunk_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 32 && b <= 127;
  });
}

}  // namespace

Result<RiffHead> riff_head(const ByteImage& image, bool big_endian) {
  RiffHead head;
  head.big_endian = big_endian;
  Result<std::string> bytes = image_bytes::read_part(image, 0, kRiffHeadRead);
  if (!bytes) return std::move(bytes).take_error();
  const std::string_view b = *bytes;
  if (b.size() < kRiffFileHead) return head;
  head.id = b.substr(0, 4);
  head.form = b.substr(8, 4);
  head.size32 = size_at(b, 4, big_endian);
  if (!big_endian && head.id == "RF64" && b.size() >= kRiffHeadRead && b.substr(12, 4) == "ds64") {
    head.ds64_riff_size = image_bytes::le64(b, 20);
    head.ds64_data_size = image_bytes::le64(b, 28);
  }
  if (head.size32 != UINT32_MAX) {
    head.stated_end = kRiffChunkHead + uint64_t{head.size32};
  } else if (head.ds64_riff_size) {
    head.stated_end = add_offsets(kRiffChunkHead, *head.ds64_riff_size);
  }
  return head;
}

Result<RiffWalk> RiffWalk::of(const ByteImage& image, bool big_endian) {
  Result<RiffHead> head = riff_head(image, big_endian);
  if (!head) return std::move(head).take_error();
  RiffWalk walk(image, big_endian, kRiffFileHead, image.size);
  walk.head_ = std::move(*head);
  walk.top_level_ = true;
  return walk;
}

RiffWalk::RiffWalk(const ByteImage& image, bool big_endian, uint64_t from, uint64_t to)
    : image_(&image), at_(from), to_(std::min(to, image.size)) {
  head_.big_endian = big_endian;
}

Result<bool> RiffWalk::next(RiffChunk& chunk) {
  if (to_ < kRiffChunkHead || at_ > to_ - kRiffChunkHead) return false;
  Result<std::string> head = image_bytes::read_part(*image_, at_, kRiffChunkHead);
  if (!head) return std::move(head).take_error();
  if (head->size() < kRiffChunkHead || !chunk_id(std::string_view(*head).substr(0, 4)))
    return false;
  RiffChunk out;
  out.id = head->substr(0, 4);
  out.head = at_;
  out.size32 = size_at(*head, 4, head_.big_endian);
  out.size = out.size32;
  if (out.id == "data" && out.size32 == UINT32_MAX && head_.ds64_data_size) {
    out.size = *head_.ds64_data_size;
  }
  const uint64_t body = out.body();
  if (out.size > to_ - body) return false;
  out.end = body + out.size;
  if (!top_level_) {
    // Inside a chunk: an odd size is always followed by its pad byte, as the list readers take it.
    out.end = std::min(to_, out.end + (out.size & 1));
  } else if ((out.end & 1) != 0 && out.end < to_) {
    // Behind an odd end the tag library takes the byte there for padding only when it is zero.
    Result<std::string> pad = image_bytes::read_part(*image_, out.end, 1);
    if (!pad) return std::move(pad).take_error();
    if (*pad == std::string(1, '\0')) ++out.end;
  }
  at_ = out.end;
  chunk = std::move(out);
  return true;
}

}  // namespace vedided::tags::internal
