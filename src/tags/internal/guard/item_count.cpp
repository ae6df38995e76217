#include "tags/internal/guard/item_count.h"

#include <string>
#include <string_view>
#include <utility>

#include "tags/internal/taglib/ogg_stream.h"
#include "tags/internal/walks/image_bytes.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/internal/walks/ogg_pages.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
namespace {

// The items counted so far, up to one past the bound: every count stops there.
class Count {
 public:
  void add(uint64_t n) { n_ = n > kMostItems - std::min(n_, kMostItems) ? kMostItems + 1 : n_ + n; }
  bool full() const { return n_ > kMostItems; }
  // How many more may be counted before the bound is passed.
  uint64_t room() const { return full() ? 0 : kMostItems + 1 - n_; }

 private:
  uint64_t n_ = 0;
};

constexpr uint64_t kId3Head = 10;

// The frames of the ID3v2 tag at `offset` (nothing when there is none), by their heads: 6 bytes
// in version 2.2, 10 in 2.3 and 2.4 (whose sizes some writers state plainly); padding or an id
// that is none ends them, a frame of size zero does not.
Status count_id3v2_frames(const ByteImage& image, uint64_t offset, uint64_t end, Count& count) {
  Result<std::string> head = image_bytes::read_part(image, offset, kId3Head);
  if (!head) return std::move(head).take_error();
  if (head->size() < kId3Head || head->compare(0, 3, "ID3") != 0) return ok_status();
  const auto version = image_bytes::byte_at(*head, 3);
  const std::optional<uint32_t> size = image_bytes::synchsafe32(*head, 6);
  if (version < 2 || version > 4 || !size) return ok_status();
  end = std::min(end, offset + kId3Head + *size);
  uint64_t at = offset + kId3Head;
  if ((image_bytes::byte_at(*head, 5) & 0x40) != 0 && version > 2) {
    Result<std::string> extended = image_bytes::read_part(image, at, 4);
    if (!extended) return std::move(extended).take_error();
    if (extended->size() < 4) return ok_status();
    at += version == 3 ? 4 + uint64_t{image_bytes::be32(*extended, 0)}
                       : image_bytes::synchsafe32(*extended, 0).value_or(0);
  }
  const size_t id_size = version == 2 ? 3 : 4;
  const uint64_t frame_head = version == 2 ? 6 : kId3Head;
  while (at + frame_head <= end && !count.full()) {
    Result<std::string> frame = image_bytes::read_part(image, at, frame_head);
    if (!frame) return std::move(frame).take_error();
    for (size_t i = 0; i < id_size; ++i) {
      const char c = (*frame)[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return ok_status();
    }
    uint64_t length = version == 2 ? image_bytes::be(*frame, 3, 3) : image_bytes::be32(*frame, 4);
    if (version == 4) length = image_bytes::synchsafe32(*frame, 4).value_or(length);
    count.add(1);
    at += frame_head + length;
  }
  return ok_status();
}

// The comments of a Vorbis comment (its vendor string's length, the string, then the count)
// whose first bytes are `head`, `skip` bytes into it; the count is taken as stored.
void count_comments(std::string_view head, size_t skip, Count& count) {
  if (head.size() < skip + 4) return;
  const uint64_t vendor = image_bytes::le32(head, skip);
  if (head.size() < skip + 8 + vendor) return;
  count.add(image_bytes::le32(head, skip + 4 + static_cast<size_t>(vendor)));
}

// A vendor string longer than this leaves the count unread: no encoder writes one.
constexpr uint64_t kLongestVendor = 64 * 1024;

// A FLAC file's metadata blocks, and the comments of its Vorbis comment blocks.
Status count_flac(const ByteImage& image, Count& count) {
  uint64_t at = 0;
  Result<std::string> head = image_bytes::read_part(image, 0, kId3Head);
  if (!head) return std::move(head).take_error();
  if (head->size() == kId3Head && head->compare(0, 3, "ID3") == 0) {
    at = kId3Head + image_bytes::synchsafe32(*head, 6).value_or(0);
  }
  Result<std::string> magic = image_bytes::read_part(image, at, 4);
  if (!magic) return std::move(magic).take_error();
  if (*magic != "fLaC") return ok_status();
  for (at += 4; at + 4 <= image.size && !count.full();) {
    Result<std::string> block = image_bytes::read_part(image, at, 4);
    if (!block) return std::move(block).take_error();
    const auto kind = image_bytes::byte_at(*block, 0);
    const uint64_t size = image_bytes::be(*block, 1, 3);
    count.add(1);
    if ((kind & 0x7f) == 4) {
      Result<std::string> vendor = image_bytes::read_part(image, at + 4, 4);
      if (!vendor) return std::move(vendor).take_error();
      if (vendor->size() == 4 && image_bytes::le32(*vendor, 0) <= kLongestVendor) {
        Result<std::string> comment =
            image_bytes::read_part(image, at + 4, 8 + image_bytes::le32(*vendor, 0));
        if (!comment) return std::move(comment).take_error();
        count_comments(*comment, 0, count);
      }
    }
    if ((kind & 0x80) != 0) break;
    at += 4 + size;
  }
  return ok_status();
}

// The comments of an Ogg stream: its second packet, behind the codec's own head (none for Speex;
// a metadata block head for FLAC).
Status count_ogg(const ByteImage& image, Count& count) {
  Result<std::string> id = ogg_packet_start(image, 0, 8);
  if (!id) return std::move(id).take_error();
  size_t skip = 0;
  if (id->starts_with("\x01vorbis")) {
    skip = 7;
  } else if (id->starts_with("OpusHead")) {
    skip = 8;
  } else if (id->starts_with("\x7f"
                             "FLAC") ||
             id->starts_with("fLaC")) {
    skip = 4;
  }
  Result<std::string> start = ogg_packet_start(image, 1, skip + 4);
  if (!start) return std::move(start).take_error();
  if (start->size() < skip + 4 || image_bytes::le32(*start, skip) > kLongestVendor)
    return ok_status();
  Result<std::string> comment =
      ogg_packet_start(image, 1, skip + 8 + image_bytes::le32(*start, skip));
  if (!comment) return std::move(comment).take_error();
  count_comments(*comment, skip, count);
  return ok_status();
}

// The items of an MP4 file's `ilst` and the values (data atoms) of each.
Status count_mp4(const ByteImage& image, Count& count) {
  Result<std::optional<Mp4Atom>> ilst = mp4_find(image, {"moov", "udta", "meta", "ilst"});
  if (!ilst) return std::move(ilst).take_error();
  if (!*ilst) return ok_status();
  Result<std::vector<Mp4Atom>> items = mp4_children(image, *ilst, count.room());
  if (!items) return std::move(items).take_error();
  count.add(items->size());
  for (const Mp4Atom& item : *items) {
    if (count.full()) break;
    Result<std::vector<Mp4Atom>> values = mp4_children(image, item, count.room());
    if (!values) return std::move(values).take_error();
    count.add(values->size());
  }
  return ok_status();
}

// The chunks of a WAV (RIFF or RF64) or AIFF file, the frames of its ID3 chunk and the entries of
// its INFO lists.
Status count_chunks(const ByteImage& image, FileType type, Count& count) {
  Result<std::string> head = image_bytes::read_part(image, 0, 12);
  if (!head) return std::move(head).take_error();
  const bool big_endian = type == FileType::kAiff;
  if (head->size() < 12 ||
      (big_endian ? head->compare(0, 4, "FORM") != 0
                  : head->compare(0, 4, "RIFF") != 0 && head->compare(0, 4, "RF64") != 0)) {
    return ok_status();
  }
  auto size_at = [big_endian](std::string_view b, size_t at) -> uint64_t {
    return big_endian ? image_bytes::be32(b, at) : image_bytes::le32(b, at);
  };
  uint64_t rf64_data = UINT32_MAX;  // the data chunk's size as an RF64 file's ds64 chunk states it
  for (uint64_t at = 12; at + 8 <= image.size && !count.full();) {
    // The head, and what follows it as far as a ds64 chunk's data size.
    Result<std::string> chunk = image_bytes::read_part(image, at, 24);
    if (!chunk) return std::move(chunk).take_error();
    const std::string id = chunk->substr(0, 4);
    uint64_t size = size_at(*chunk, 4);
    count.add(1);
    if (id == "ds64" && chunk->size() == 24) {
      rf64_data = image_bytes::le32(*chunk, 16) | uint64_t{image_bytes::le32(*chunk, 20)} << 32;
    }
    if (id == "data" && size == UINT32_MAX) size = rf64_data;
    const uint64_t body = at + 8, end = std::min(image.size, body + size);
    if (id == "id3 " || id == "ID3 ") {
      VEDIDED_RETURN_IF_ERROR(count_id3v2_frames(image, body, end, count));
    } else if (id == "LIST" && chunk->size() >= 12 && chunk->compare(8, 4, "INFO") == 0) {
      for (uint64_t entry = body + 4; entry + 8 <= end && !count.full();) {
        Result<std::string> e = image_bytes::read_part(image, entry, 8);
        if (!e) return std::move(e).take_error();
        const uint64_t length = size_at(*e, 4);
        count.add(1);
        entry += 8 + length + (length & 1);
      }
    }
    at = body + size + (size & 1);
  }
  return ok_status();
}

// The items of an APE tag whose footer ends the file, or lies before an ID3v1 tag at its end.
Status count_ape(const ByteImage& image, Count& count) {
  constexpr uint64_t kFooter = 32, kId3v1 = 128;
  for (const uint64_t behind : {uint64_t{0}, kId3v1}) {
    if (image.size < kFooter + behind) continue;
    Result<std::string> footer =
        image_bytes::read_part(image, image.size - behind - kFooter, kFooter);
    if (!footer) return std::move(footer).take_error();
    if (footer->compare(0, 8, "APETAGEX") == 0) {
      count.add(image_bytes::le32(*footer, 16));
      return ok_status();
    }
  }
  return ok_status();
}

}  // namespace

Status refuse_too_many_items(FileType type, const ByteImage& image) {
  Count count;
  VEDIDED_RETURN_IF_ERROR(count_id3v2_frames(image, 0, image.size, count));
  if (type == FileType::kFlac) VEDIDED_RETURN_IF_ERROR(count_flac(image, count));
  if (is_ogg_type(type)) VEDIDED_RETURN_IF_ERROR(count_ogg(image, count));
  if (type == FileType::kMp4) VEDIDED_RETURN_IF_ERROR(count_mp4(image, count));
  if (type == FileType::kWav || type == FileType::kAiff) {
    VEDIDED_RETURN_IF_ERROR(count_chunks(image, type, count));
  }
  if (!count.full()) VEDIDED_RETURN_IF_ERROR(count_ape(image, count));
  if (!count.full()) return ok_status();
  std::string refusal(kTooManyItems);
  refusal.append(": more than ").append(std::to_string(kMostItems));
  return make_error(std::move(refusal));
}

}  // namespace vedided::tags::internal
