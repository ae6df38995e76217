// libFuzzer target over the ID3v2 frame walk. Every input is taken for a tag at the start of a
// file. Its frames walked from the file (a window at a time, the whole-tag unsynchronisation
// undone on the way) must be the frames walked over the body undone in memory, head for head and
// byte for byte; the walk into chapter frames must end, each frame at most one level below the
// one before it; the tag reader and the readers' bounds must read the input without failing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/walks/id3v2_frames.h"
#include "tags/internal/walks/id3v2_place.h"
#include "tags/tagged_file.h"
#include "walk_input.h"

namespace {

using namespace vedided::tags::internal;
using fuzz::fail;

struct Seen {
  std::string id;
  uint64_t size;
  unsigned flags;
  std::string content;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> frames_of(const id3v2::Header& header, id3v2::BodyBytes& body, uint64_t first) {
  id3v2::FrameWalk walk(header, body, first, /*into_chapters=*/false);
  id3v2::WalkedFrame frame;
  std::vector<Seen> out;
  for (;;) {
    vedided::Result<bool> more = walk.next(frame);
    if (!more) fail("a frame walk failed", more.error());
    if (!*more) return out;
    vedided::Result<std::string_view> content = walk.content(64);
    if (!content) fail("a frame's content did not read", content.error());
    out.push_back({frame.id, frame.size, frame.flags, std::string(*content)});
  }
}

void check_tag(const ByteImage& image, const PlacedTag& tag) {
  const uint64_t body = tag.offset + id3v2::kHeaderSize;
  const bool whole_tag = tag.header.version < 4 && tag.header.unsynchronised();
  vedided::Result<std::string> raw = image_bytes::read_part(image, body, tag.end - body);
  if (!raw) fail("the body did not read", raw.error());
  const std::string undone = whole_tag ? id3v2::undo_unsynchronisation(*raw) : *raw;
  const uint64_t first =
      tag.header.has_extended_header() ? parse_extended_header(tag.header, undone).length : 0;

  id3v2::BodyBytes from_file(image, body, tag.end, whole_tag);
  id3v2::BodyBytes in_memory(undone);
  if (frames_of(tag.header, from_file, first) != frames_of(tag.header, in_memory, first)) {
    fail("the frames read from the file differ from those of the body undone in memory");
  }

  id3v2::BodyBytes again(image, body, tag.end, whole_tag);
  id3v2::FrameWalk walk(tag.header, again, first, /*into_chapters=*/true);
  id3v2::WalkedFrame frame;
  unsigned depth = 0;
  for (;;) {
    vedided::Result<bool> more = walk.next(frame);
    if (!more) fail("the walk into chapter frames failed", more.error());
    if (!*more) break;
    if (frame.depth > depth + 1) fail("a frame lies two levels below the one before it");
    depth = frame.depth;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteImage image = fuzz::image_of(data, size);
  vedided::Result<std::optional<PlacedTag>> tag = id3v2_header_at(image, 0, size);
  if (!tag) fail("the header did not read", tag.error());
  if (*tag) check_tag(image, **tag);
  if (vedided::Result<std::vector<id3v2::Tag>> read =
          read_primary_id3v2(image, vedided::tags::FileType::kMpeg);
      !read) {
    fail("the tag reader failed", read.error());
  }
  // A refusal is an answer; only a failed read is none.
  const vedided::Status within =
      refuse_beyond_reader_bounds(vedided::tags::FileType::kMpeg, image, std::nullopt);
  if (!within && !vedided::tags::beyond_reader_bounds(within.error())) {
    fail("the readers' bounds failed", within.error());
  }
  return 0;
}
