// libFuzzer target over the chunked body decoder of the HTTP server core. The first input byte
// chooses how the rest arrives (the size of each piece handed to the decoder); the rest is
// decoded whole and piece by piece, and both must agree exactly: the same body bytes, the same
// end (done, broken with the same cause, or still waiting) and, unless broken, the same bytes
// taken. Every step
// keeps to the decoder's contract: what it takes lies within what it was given, a wait takes
// everything, and a span of data lies inside the given bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/http_server/chunked_body.h"

namespace {

using vedided::http_server::ChunkedDecoder;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Decoded {
  std::string body;
  ChunkedDecoder::Step end = ChunkedDecoder::Step::kNeedMore;
  std::string error;
  size_t taken = 0;  // bytes of the input taken until the end (all of them while waiting)
};

// Feeds `input` in pieces of at most `piece` bytes, each piece given again from where the last
// step stopped taking, as the connection does.
Decoded decode(std::string_view input, size_t piece) {
  ChunkedDecoder decoder;
  Decoded out;
  size_t pos = 0;
  size_t given_end = std::min(input.size(), piece);
  while (true) {
    const std::string_view given = input.substr(pos, given_end - pos);
    size_t used = 0;
    std::string_view data;
    const ChunkedDecoder::Step step = decoder.next(given, used, data);
    if (used > given.size()) fail("took more than it was given");
    switch (step) {
      case ChunkedDecoder::Step::kData:
        if (data.empty()) fail("an empty span of data");
        if (data.data() < given.data() || data.data() + data.size() > given.data() + given.size())
          fail("a span outside the given bytes");
        if (data.data() + data.size() != given.data() + used)
          fail("a span that is not the last taken");
        out.body.append(data);
        pos += used;
        break;
      case ChunkedDecoder::Step::kNeedMore:
        if (used != given.size()) fail("a wait that left bytes untaken");
        pos += used;
        if (given_end == input.size()) {
          out.end = step;
          out.taken = pos;
          return out;
        }
        given_end = std::min(input.size(), given_end + piece);
        break;
      case ChunkedDecoder::Step::kDone:
      case ChunkedDecoder::Step::kMalformed: {
        pos += used;
        out.end = step;
        out.error = decoder.error();
        out.taken = pos;
        // The end stays: asked again, the decoder answers the same and takes nothing.
        size_t again = 0;
        std::string_view none;
        if (decoder.next(input.substr(pos), again, none) != step || again != 0)
          fail("the end did not stay");
        if (step == ChunkedDecoder::Step::kMalformed && out.error.empty())
          fail("broken without a cause");
        return out;
      }
    }
    if (pos > given_end) fail("the position ran past the given bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Decoded whole = decode(input, input.size() + 1);
  const Decoded pieces = decode(input, piece);
  if (whole.body.size() > input.size()) fail("more body than input");
  if (whole.end != pieces.end) fail("the end depends on how the bytes arrived");
  if (whole.body != pieces.body) fail("the body depends on how the bytes arrived");
  if (whole.error != pieces.error) fail("the cause depends on how the bytes arrived");
  // Where a broken body stops being taken does not matter (the connection closes); where a whole
  // one ends does: the next request starts there.
  if (whole.end != ChunkedDecoder::Step::kMalformed && whole.taken != pieces.taken) {
    fail("the bytes taken depend on how they arrived");
  }
  return 0;
}
