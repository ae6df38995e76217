// Internal to the tags module: the one walk over the metadata blocks of a FLAC file, as the tag
// library reads them: the stream starts at the first "fLaC" behind an ID3v2 tag at the start of
// the file (or from the start), then block follows block, each a head of one byte (its kind, the
// top bit marking the last block) and a 24-bit length, until the last block or the end of the
// file. The blocks are walked by their heads alone; a block's bytes are read only by a caller
// that asks for them. Blocking; any thread; the image must outlive the walk.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal {

struct FlacBlock {
  unsigned kind = 0;  // 0 stream info, 1 padding, 4 Vorbis comment, 6 picture, ...
  bool last = false;
  uint64_t head = 0;  // where its head starts
  uint64_t size = 0;  // as its head states it
  uint64_t body() const { return head + 4; }
};

inline constexpr unsigned kFlacVorbisComment = 4;

class FlacBlockWalk {
 public:
  // The blocks of `image`; nothing when it holds no FLAC stream marker. Failure: the system's
  // text when a read fails.
  static Result<std::optional<FlacBlockWalk>> of(const ByteImage& image);

  // The next block: true, or false behind the last block or where the file ends. Failure: the
  // system's text.
  Result<bool> next(FlacBlock& block);

 private:
  FlacBlockWalk(const ByteImage& image, uint64_t first) : image_(&image), at_(first) {}
  const ByteImage* image_;
  uint64_t at_;
  bool done_ = false;
};

}  // namespace vedided::tags::internal
