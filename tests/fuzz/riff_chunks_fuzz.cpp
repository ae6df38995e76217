// libFuzzer target over the RIFF/RF64/AIFF chunk walk. Every input is walked as a WAV file and as
// an AIFF file: each chunk must start where the one before it ends, its bytes must lie inside
// the file, and the walk must move forward; the chunks of each INFO list the same inside their
// list. The ID3 chunk's place and the readers' bounds must read the input without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/riff_chunks.h"
#include "tags/tagged_file.h"
#include "walk_input.h"

namespace {

using namespace vedided::tags::internal;
using fuzz::fail;

// The chunks of `walk`, which lie from `from` to `to`; `lists`: go into each LIST chunk's.
void check_walk(const ByteImage& image, RiffWalk& walk, bool big_endian, uint64_t from, uint64_t to,
                bool lists) {
  RiffChunk chunk;
  uint64_t at = from;
  for (;;) {
    vedided::Result<bool> more = walk.next(chunk);
    if (!more) fail("the chunk walk failed", more.error());
    if (!*more) return;
    if (chunk.head != at) fail("a chunk does not start where the one before it ends", chunk.id);
    if (chunk.end <= chunk.head || chunk.end > to || chunk.body() + chunk.size > chunk.end) {
      fail("a chunk's bytes lie outside its container", chunk.id);
    }
    at = chunk.end;
    if (!lists || chunk.id != "LIST" || chunk.size < 4) continue;
    const uint64_t end = chunk.body() + chunk.size;
    RiffWalk entries(image, big_endian, chunk.body() + 4, end);
    check_walk(image, entries, big_endian, chunk.body() + 4, end, /*lists=*/false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteImage image = fuzz::image_of(data, size);
  for (const bool big_endian : {false, true}) {
    vedided::Result<RiffWalk> walk = RiffWalk::of(image, big_endian);
    if (!walk) fail("the walk did not start", walk.error());
    check_walk(image, *walk, big_endian, 12, size, /*lists=*/true);
    const vedided::tags::FileType type =
        big_endian ? vedided::tags::FileType::kAiff : vedided::tags::FileType::kWav;
    if (vedided::Result<std::optional<Id3v2Place>> place = id3v2_place(image, type); !place) {
      fail("the ID3 chunk's place did not read", place.error());
    }
    const vedided::Status within = refuse_beyond_reader_bounds(type, image);
    if (!within && !vedided::tags::beyond_reader_bounds(within.error())) {
      fail("the readers' bounds failed", within.error());
    }
  }
  return 0;
}
