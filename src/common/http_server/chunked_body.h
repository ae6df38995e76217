// Decodes a request body sent in the chunked transfer coding, piece by piece as its bytes arrive:
// hex chunk sizes (chunk extensions ignored), the data, and the trailer lines after the last
// chunk (ignored). Every line it holds is bounded by kMaxChunkLine, the whole trailer by
// kMaxChunkTrailer, so a peer cannot grow memory. One body per decoder; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vedided::http_server {

inline constexpr size_t kMaxChunkLine = 8 * 1024;
inline constexpr size_t kMaxChunkTrailer = 8 * 1024;

class ChunkedDecoder {
 public:
  enum class Step {
    kNeedMore,   // every byte given was taken; the body goes on
    kData,       // `data` is the next span of the body (inside the bytes given)
    kDone,       // the body ended; the bytes after `used` belong to the next request
    kMalformed,  // the framing is broken; error() says how
  };

  // Reads from the front of `bytes` until it has a span of body data, the body ends or the
  // framing breaks; `used` is the count of bytes taken, spans included.
  Step next(std::string_view bytes, size_t& used, std::string_view& data);

  const std::string& error() const { return error_; }

 private:
  enum class State { kSize, kData, kDataEnd, kTrailer, kDone, kBroken };

  enum class Line { kPartial, kWhole, kTooLong };

  // Adds bytes to the line being read, up to and with its LF; once whole, `line_` holds it
  // without the LF and a CR before it.
  Line take_line(std::string_view bytes, size_t& used, size_t limit);
  Step fail(std::string text);

  State state_ = State::kSize;
  std::string line_;  // the line read so far, without its LF
  uint64_t chunk_left_ = 0;
  size_t trailer_bytes_ = 0;
  std::string error_;
};

}  // namespace vedided::http_server
