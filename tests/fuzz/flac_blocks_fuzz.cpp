// libFuzzer target over the FLAC block walk. Every input is walked as a FLAC file: each block
// must start where the one before it ends, none may follow the last, and the walk must move
// forward; the readers' bounds must read the input without failing.
#include <cstddef>
#include <cstdint>

#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/walks/flac_blocks.h"
#include "tags/tagged_file.h"
#include "walk_input.h"

using namespace vedided::tags::internal;
using fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteImage image = fuzz::image_of(data, size);
  vedided::Result<std::optional<FlacBlockWalk>> walk = FlacBlockWalk::of(image);
  if (!walk) fail("the walk did not start", walk.error());
  if (*walk) {
    FlacBlock block;
    bool last = false;
    uint64_t end = 0;
    for (bool first = true;; first = false) {
      vedided::Result<bool> more = (*walk)->next(block);
      if (!more) fail("the block walk failed", more.error());
      if (!*more) break;
      if (last) fail("a block follows the last");
      if (!first && block.head != end) fail("a block does not start where the one before ends");
      if (block.head + 4 > size) fail("a block's head lies past the end of the file");
      last = block.last;
      end = block.body() + block.size;
    }
  }
  const vedided::Status within = refuse_beyond_reader_bounds(vedided::tags::FileType::kFlac, image);
  if (!within && !vedided::tags::beyond_reader_bounds(within.error())) {
    fail("the readers' bounds failed", within.error());
  }
  return 0;
}
