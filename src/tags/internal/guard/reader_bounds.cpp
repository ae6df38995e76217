#include "tags/internal/guard/reader_bounds.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/internal/taglib/ogg_stream.h"
#include "tags/internal/walks/flac_blocks.h"
#include "tags/internal/walks/id3v2_frames.h"
#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/internal/walks/ogg_pages.h"
#include "tags/internal/walks/riff_chunks.h"
#include "tags/tagged_file.h"

namespace vedided::tags::internal {
namespace {

using image_bytes::le32;
using image_bytes::read_part;

// The items counted so far, up to one past the bound: every count stops there.
class Count {
 public:
  void add(uint64_t n) { n_ = n > kMostItems - std::min(n_, kMostItems) ? kMostItems + 1 : n_ + n; }
  bool full() const { return n_ > kMostItems; }
  uint64_t value() const { return n_; }
  // How many more may be counted before the bound is passed.
  uint64_t room() const { return full() ? 0 : kMostItems + 1 - n_; }

 private:
  uint64_t n_ = 0;
};

Error past(std::string_view refusal, const std::string& bound) {
  return make_error(std::string(refusal) + ": " + bound);
}
Error nested_too_deep() {
  return past(kNestedTooDeep, "more than " + std::to_string(kDeepestNesting) + " levels");
}

// A version 2.3 extended header takes at most 14 bytes, a version 2.4 one 15: this much of the
// body's start tells where each reader takes the frames to start.
constexpr size_t kExtendedHeaderRead = 64;

// The frames of one ID3v2 tag as each of its readers takes them (from each place where one takes
// them to start behind an extended header), with the frames that chapter frames embed: the most
// that any one reader meets are counted.
Status count_id3v2_tag(const ByteImage& image, const PlacedTag& tag, Count& count) {
  const uint64_t body = tag.offset + id3v2::kHeaderSize;
  const bool whole_tag = tag.header.version < 4 && tag.header.unsynchronised();
  std::vector<uint64_t> starts{0};
  if (tag.header.has_extended_header()) {
    id3v2::BodyBytes bytes(image, body, tag.end, whole_tag);
    Result<std::string_view> head = bytes.peek(kExtendedHeaderRead);
    if (!head) return std::move(head).take_error();
    starts = id3v2::frame_starts(tag.header, *head, tag.end - body);
  }
  uint64_t most = 0;
  for (const uint64_t start : starts) {
    id3v2::BodyBytes bytes(image, body, tag.end, whole_tag);
    id3v2::FrameWalk walk(tag.header, bytes, start, /*into_chapters=*/true);
    id3v2::WalkedFrame frame;
    Count one;
    while (!one.full()) {
      Result<bool> more = walk.next(frame);
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      if (frame.depth > kDeepestNesting) return nested_too_deep();
      if (frame.unfollowed) {
        return past(kNestedTooDeep, "a chapter frame whose embedded frames cannot be followed");
      }
      one.add(1);
    }
    most = std::max(most, one.value());
  }
  count.add(most);
  return ok_status();
}

// The tag whose header may start at `offset` (up to `end`), when one does.
Status count_id3v2_at(const ByteImage& image, uint64_t offset, uint64_t end, Count& count) {
  Result<std::optional<PlacedTag>> tag = id3v2_header_at(image, offset, end);
  if (!tag) return std::move(tag).take_error();
  if (!*tag) return ok_status();
  return count_id3v2_tag(image, **tag, count);
}

// The ID3v2 tags at the head of the file: the one at its start and, of an MPEG or ADTS file, the
// tags chained behind it (each one more item, so that a chain of empty tags is bounded too), and
// the one the MPEG reader finds behind other bytes.
Status count_head_id3v2(const ByteImage& image, FileType type, std::optional<uint64_t> found,
                        Count& count) {
  if (type != FileType::kMpeg && type != FileType::kAac) {
    return count_id3v2_at(image, 0, image.size, count);
  }
  Result<std::vector<PlacedTag>> chain =
      primary_id3v2_tags(image, type, static_cast<size_t>(kMostItems + 2));
  if (!chain) return std::move(chain).take_error();
  if (chain->size() > 1) count.add(chain->size() - 1);
  for (const PlacedTag& tag : *chain) {
    if (count.full()) return ok_status();
    VEDIDED_RETURN_IF_ERROR(count_id3v2_tag(image, tag, count));
  }
  if (found && *found != 0 && !count.full()) {
    VEDIDED_RETURN_IF_ERROR(count_id3v2_at(image, *found, image.size, count));
  }
  return ok_status();
}

// The comments of a Vorbis comment (its vendor string's length, the string, then the count)
// whose first bytes are `head`, `skip` bytes into it; the count is taken as stored, as every
// reader loops over it.
void count_comments(std::string_view head, size_t skip, Count& count) {
  if (head.size() < skip + 4) return;
  const uint64_t vendor = le32(head, skip);
  if (head.size() < skip + 8 + vendor) return;
  count.add(le32(head, skip + 4 + static_cast<size_t>(vendor)));
}

// A vendor string longer than this leaves the count unread: no encoder writes one.
constexpr uint64_t kLongestVendor = 64 * 1024;

// A FLAC file's metadata blocks, and the comments of its Vorbis comment blocks.
Status count_flac(const ByteImage& image, Count& count) {
  Result<std::optional<FlacBlockWalk>> walk = FlacBlockWalk::of(image);
  if (!walk) return std::move(walk).take_error();
  if (!*walk) return ok_status();
  FlacBlock block;
  while (!count.full()) {
    Result<bool> more = (*walk)->next(block);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    count.add(1);
    if (block.kind != kFlacVorbisComment) continue;
    Result<std::string> vendor = read_part(image, block.body(), 4);
    if (!vendor) return std::move(vendor).take_error();
    if (vendor->size() < 4 || le32(*vendor, 0) > kLongestVendor) continue;
    Result<std::string> comment = read_part(image, block.body(), 8 + le32(*vendor, 0));
    if (!comment) return std::move(comment).take_error();
    count_comments(*comment, 0, count);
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
  if (start->size() < skip + 4 || le32(*start, skip) > kLongestVendor) return ok_status();
  Result<std::string> comment = ogg_packet_start(image, 1, skip + 8 + le32(*start, skip));
  if (!comment) return std::move(comment).take_error();
  count_comments(*comment, skip, count);
  return ok_status();
}

// The items of an MP4 file's `ilst` and the values (data atoms) of each; then the atoms of the
// file as the tag library builds them, their depth and their number (a walk over every atom,
// which a file past the item bound is spared).
Status count_mp4(const ByteImage& image, Count& count) {
  Result<std::optional<Mp4Atom>> ilst = mp4_find(image, {"moov", "udta", "meta", "ilst"});
  if (!ilst) return std::move(ilst).take_error();
  if (*ilst) {
    Result<std::vector<Mp4Atom>> items = mp4_children(image, *ilst, count.room());
    if (!items) return std::move(items).take_error();
    count.add(items->size());
    for (const Mp4Atom& item : *items) {
      if (count.full()) return ok_status();
      Result<std::vector<Mp4Atom>> values = mp4_children(image, item, count.room());
      if (!values) return std::move(values).take_error();
      count.add(values->size());
    }
  }
  if (count.full()) return ok_status();
  Mp4TreeWalk walk(image);
  Mp4Visit visit;
  for (uint64_t atoms = 0;;) {
    Result<bool> more = walk.next(visit);
    if (!more) return std::move(more).take_error();
    if (!*more) return ok_status();
    if (visit.depth > kDeepestNesting) return nested_too_deep();
    if (++atoms > kMostAtoms) return past(kTooManyAtoms, "more than " + std::to_string(kMostAtoms));
  }
}

// The chunks of a WAV (RIFF or RF64) or AIFF file as the tag library walks them, the frames of its
// ID3 chunks and the entries of its INFO lists.
Status count_chunks(const ByteImage& image, FileType type, Count& count) {
  const bool big_endian = type == FileType::kAiff;
  Result<RiffWalk> walk = RiffWalk::of(image, big_endian);
  if (!walk) return std::move(walk).take_error();
  RiffChunk chunk;
  while (!count.full()) {
    Result<bool> more = walk->next(chunk);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    count.add(1);
    const uint64_t end = chunk.body() + chunk.size;
    if (chunk.id == "id3 " || chunk.id == "ID3 ") {
      VEDIDED_RETURN_IF_ERROR(count_id3v2_at(image, chunk.body(), end, count));
      continue;
    }
    if (chunk.id != "LIST") continue;
    Result<std::string> form = read_part(image, chunk.body(), 4);
    if (!form) return std::move(form).take_error();
    if (*form != "INFO") continue;
    RiffWalk entries(image, big_endian, chunk.body() + 4, end);
    RiffChunk entry;
    while (!count.full()) {
      Result<bool> next = entries.next(entry);
      if (!next) return std::move(next).take_error();
      if (!*next) break;
      count.add(1);
    }
  }
  return ok_status();
}

// The items of an APE tag whose footer ends the file, or lies before an ID3v1 tag at its end.
Status count_ape(const ByteImage& image, Count& count) {
  constexpr uint64_t kFooter = 32, kId3v1 = 128;
  for (const uint64_t behind : {uint64_t{0}, kId3v1}) {
    if (image.size < kFooter + behind) continue;
    Result<std::string> footer = read_part(image, image.size - behind - kFooter, kFooter);
    if (!footer) return std::move(footer).take_error();
    if (footer->compare(0, 8, "APETAGEX") == 0) {
      count.add(le32(*footer, 16));
      return ok_status();
    }
  }
  return ok_status();
}

}  // namespace

Status refuse_beyond_reader_bounds(FileType type, const ByteImage& image,
                                   std::optional<uint64_t> mpeg_head_tag) {
  Count count;
  VEDIDED_RETURN_IF_ERROR(count_head_id3v2(image, type, mpeg_head_tag, count));
  if (type == FileType::kFlac && !count.full()) VEDIDED_RETURN_IF_ERROR(count_flac(image, count));
  if (is_ogg_type(type) && !count.full()) VEDIDED_RETURN_IF_ERROR(count_ogg(image, count));
  if (type == FileType::kMp4 && !count.full()) VEDIDED_RETURN_IF_ERROR(count_mp4(image, count));
  if ((type == FileType::kWav || type == FileType::kAiff) && !count.full()) {
    VEDIDED_RETURN_IF_ERROR(count_chunks(image, type, count));
  }
  if (!count.full()) VEDIDED_RETURN_IF_ERROR(count_ape(image, count));
  if (!count.full()) return ok_status();
  return past(kTooManyItems, "more than " + std::to_string(kMostItems));
}

}  // namespace vedided::tags::internal
