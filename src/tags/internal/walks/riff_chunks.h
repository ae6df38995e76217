// Internal to the tags module: the one walk over the chunks of a WAV (RIFF or RF64) or AIFF
// (FORM) file, as the tag library reads them. From behind the twelve-byte head, chunk after
// chunk: an id and a 32-bit size in the file's byte order, the chunk's bytes, and behind an odd
// end a pad byte when it is zero. The walk ends where the file ends, at a chunk whose id is not
// four printable characters, or at one whose size runs past the end of the file: bytes that
// follow the container's stated end (a run of zeros a tool appended) end it there, while chunks
// a tool appended behind it without growing the stated size are read, as the tag library reads
// them. An RF64 file's ds64 chunk (its first) states the sizes that its 32-bit fields leave at
// 0xFFFFFFFF. The same rules walk the chunks inside a LIST chunk. Blocking; any thread; the
// image must outlive the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal {

// What the first twelve bytes (and an RF64 file's ds64 chunk) say.
struct RiffHead {
  std::string id;    // "RIFF", "RF64", "FORM", or what stands there instead
  std::string form;  // "WAVE", "AIFF", "AIFC", ...
  bool big_endian = false;
  uint32_t size32 = 0;  // the container's 32-bit size, as stored
  // Where the container says it ends: 8 bytes more than its size (an RF64 file's from its ds64
  // chunk); nothing when the size says 0xFFFFFFFF and nothing states another.
  std::optional<uint64_t> stated_end;
  // An RF64 file's ds64 chunk: the sizes of the file less 8 bytes and of the data chunk.
  std::optional<uint64_t> ds64_riff_size;
  std::optional<uint64_t> ds64_data_size;

  bool riff() const { return id == "RIFF" || id == "RF64"; }
  bool rf64() const { return id == "RF64" && ds64_data_size.has_value(); }
  bool aiff() const { return id == "FORM"; }
};

struct RiffChunk {
  std::string id;
  uint64_t head = 0;    // where its id starts
  uint64_t size = 0;    // as its head states it; an RF64 data chunk's from the ds64 chunk
  uint32_t size32 = 0;  // the 32-bit size as stored
  uint64_t body() const { return head + 8; }
  uint64_t end = 0;  // where the next chunk starts: behind its bytes and a zero pad byte
};

class RiffWalk {
 public:
  // The chunks of `image`: of a WAV file (`big_endian` false: RIFF or RF64) or an AIFF file, read
  // whatever its first four bytes say. Failure: the system's text when a read fails.
  static Result<RiffWalk> of(const ByteImage& image, bool big_endian);
  // The chunks that lie from `from` to `to` inside a chunk (a LIST chunk's, behind its form).
  RiffWalk(const ByteImage& image, bool big_endian, uint64_t from, uint64_t to);

  const RiffHead& head() const { return head_; }
  // The next chunk: true, or false where the walk ends. Failure: the system's text.
  Result<bool> next(RiffChunk& chunk);

 private:
  const ByteImage* image_;
  RiffHead head_;
  uint64_t at_;
  uint64_t to_;
  bool top_level_ = false;
};

// The head of a WAV or AIFF file as `RiffWalk::of` reads it.
Result<RiffHead> riff_head(const ByteImage& image, bool big_endian);

}  // namespace vedided::tags::internal
