#include "tags/internal/walks/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/internal/taglib/ogg_stream.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
namespace {

// A page head: "OggS", version, flags, granule position, serial number, page number, CRC, the
// number of lacing values, then the lacing values (each a segment's length; a packet ends with
// a segment shorter than 255 bytes).
constexpr uint64_t kPageHead = 27;
constexpr size_t kFlagsAt = 5;
constexpr size_t kSerialAt = 14;
constexpr size_t kLacingCountAt = 26;
constexpr unsigned kEndOfStream = 0x04;
constexpr uint64_t kLongestHead = kPageHead + 255;
// The windows a walk reads the file in: a walk over every page, one that reads the first few.
constexpr uint64_t kWholeFileWindow = 256 * 1024;
constexpr uint64_t kHeadWindow = 16 * 1024;

// A page as its head gives it. Its lacing values are read in place: they stay valid until the
// walk reads its next page.
struct OggPage {
  uint32_t serial = 0;
  unsigned flags = 0;
  const unsigned char* lacing = nullptr;
  size_t segments = 0;
  uint64_t body = 0;  // where its segments start
  uint64_t end = 0;
};

// The sum of `n` lacing values: a page's body length.
uint64_t body_length(const unsigned char* lacing, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  // Eight values at a time: pairs added into 16-bit lanes, the lanes then summed by one multiply
  // into the top lane (at most 8 * 255, which no lane overflows).
  constexpr uint64_t kEvenBytes = 0x00ff00ff00ff00ffULL;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, lacing + i, sizeof x);
    x = (x & kEvenBytes) + ((x >> 8) & kEvenBytes);
    sum += (x * 0x0001000100010001ULL) >> 48;
  }
  for (; i < n; ++i) sum += lacing[i];
  return sum;
}

// The pages of an image, one head after another, read a window of the file at a time (never
// smaller than a page head, so that a window read from a head holds it whole): a walk over a
// file of small pages takes it in a few large reads and parses each head where it lies, copying
// nothing. The image must outlive the walk.
class PageWalk {
 public:
  // Windows of `window` bytes: large for a walk over the whole file, small for one that reads a
  // few pages at its head.
  PageWalk(const ByteImage& image, uint64_t window)
      : image_(image), window_(std::max(window, kLongestHead)) {}
  PageWalk(const PageWalk&) = delete;
  PageWalk& operator=(const PageWalk&) = delete;

  // The page whose head starts at `at`: false where no whole page head is, or where a read
  // failed (error() then tells why).
  bool page_at(uint64_t at, OggPage& page) {
    const uint64_t length = at < image_.size ? std::min(kLongestHead, image_.size - at) : 0;
    if (length < kPageHead || !cover(at, static_cast<size_t>(length))) return false;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes_.data() + (at - start_));
    if (std::memcmp(head, "OggS", 4) != 0) return false;
    page.segments = head[kLacingCountAt];
    if (length < kPageHead + page.segments) return false;
    page.serial = image_bytes::le32(
        std::string_view(reinterpret_cast<const char*>(head), kPageHead), kSerialAt);
    page.flags = head[kFlagsAt];
    page.lacing = head + kPageHead;
    page.body = at + kPageHead + page.segments;
    page.end = page.body + body_length(page.lacing, page.segments);
    return true;
  }
  // The errno of the read that ended the walk, 0 when none failed.
  int error() const { return error_; }

  // Exactly `length` bytes from `offset` (inside the image): from the window when it holds them.
  int read(char* out, size_t length, uint64_t offset) {
    if (holds(offset, length)) {
      std::memcpy(out, bytes_.data() + (offset - start_), length);
      return 0;
    }
    return image_.read(out, length, offset);
  }

 private:
  // Whether the window holds the `length` bytes from `at`.
  bool holds(uint64_t at, size_t length) const {
    return at >= start_ && at - start_ <= bytes_.size() && length <= bytes_.size() - (at - start_);
  }

  // Makes the window hold the `length` bytes from `at` (inside the image), reading a new window
  // from `at` on when it does not: false when that read fails.
  bool cover(uint64_t at, size_t length) {
    if (holds(at, length)) return true;
    bytes_.resize(static_cast<size_t>(std::min(window_, image_.size - at)));
    if (const int err = image_.read(bytes_.data(), bytes_.size(), at)) {
      bytes_.clear();
      error_ = err;
      return false;
    }
    start_ = at;
    return true;
  }

  const ByteImage& image_;
  uint64_t window_;
  uint64_t start_ = 0;
  std::string bytes_;
  int error_ = 0;
};

}  // namespace

Status refuse_interleaved_streams(FileType type, const ByteImage& image) {
  if (!is_ogg_type(type)) return ok_status();
  PageWalk walk(image, kWholeFileWindow);
  OggPage page;
  uint32_t serial = 0;
  for (uint64_t at = 0;; at = page.end) {
    if (!walk.page_at(at, page)) {
      if (walk.error() != 0) return errno_error(walk.error());
      break;
    }
    if (at == 0) serial = page.serial;
    if (page.serial != serial) return make_error(std::string(kOggStreamsInterleaved));
    if ((page.flags & kEndOfStream) != 0) break;
  }
  return ok_status();
}

Result<std::optional<uint32_t>> ogg_first_serial(const ByteImage& image) {
  PageWalk walk(image, kLongestHead);
  OggPage page;
  if (walk.page_at(0, page)) return std::optional<uint32_t>(page.serial);
  if (walk.error() != 0) return errno_error(walk.error());
  return std::optional<uint32_t>();
}

namespace {

// The run of packet `index` of a stream on one of its pages, `packet` being the packet that
// page's first segment belongs to (moved on to the packet of the next page's first segment).
struct PageRun {
  uint64_t from = 0, to = 0;
  bool started = false;  // the page holds bytes of the packet (or its end, an empty segment)
  bool ended = false;    // the packet ends on the page
};

PageRun packet_run(const OggPage& page, unsigned index, unsigned& packet) {
  PageRun run;
  uint64_t segment_at = page.body;
  for (size_t segment = 0; segment < page.segments && !run.ended; ++segment) {
    const unsigned length = page.lacing[segment];
    if (packet == index) {
      if (!run.started) run.from = run.to = segment_at;
      run.started = true;
      run.to += length;
      run.ended = length < 255;
    } else if (length < 255) {
      ++packet;
    }
    segment_at += length;
  }
  return run;
}

}  // namespace

Result<std::string> ogg_packet_start(const ByteImage& image, unsigned index, size_t max) {
  PageWalk walk(image, kHeadWindow);
  std::string out;
  OggPage page;
  uint32_t serial = 0;
  unsigned packet = 0;  // the packet the next segment of the stream belongs to
  for (uint64_t at = 0;; at = page.end) {
    if (!walk.page_at(at, page)) {
      if (walk.error() != 0) return errno_error(walk.error());
      return out;
    }
    if (at == 0) serial = page.serial;
    if (page.serial != serial) continue;
    // The packet's bytes on this page lie in one run of its segments; read once the run is known
    // (a read may move the window the lacing values lie in).
    const PageRun run = packet_run(page, index, packet);
    const bool last = (page.flags & kEndOfStream) != 0;
    if (run.started && run.from < image.size) {
      const auto n = static_cast<size_t>(
          std::min({run.to - run.from, max - out.size(), image.size - run.from}));
      const size_t had = out.size();
      out.resize(had + n);
      if (const int err = walk.read(out.data() + had, n, run.from)) return errno_error(err);
    }
    if (run.ended || out.size() >= max || last) return out;
  }
}

Result<std::optional<std::vector<OggPacketRun>>> ogg_packet_runs(const ByteImage& image,
                                                                 unsigned index) {
  using Runs = std::optional<std::vector<OggPacketRun>>;
  PageWalk walk(image, kHeadWindow);
  std::vector<OggPacketRun> runs;
  OggPage page;
  uint32_t serial = 0;
  unsigned packet = 0;
  for (uint64_t at = 0;; at = page.end) {
    if (!walk.page_at(at, page)) {
      if (walk.error() != 0) return errno_error(walk.error());
      return Runs();
    }
    if (page.end > image.size) return Runs();  // a page cut short by the end of the file
    if (at == 0) serial = page.serial;
    if (page.serial != serial) return Runs();  // another stream's page before the packet ends
    const PageRun run = packet_run(page, index, packet);
    if (run.started) runs.push_back(OggPacketRun{at, page.end, run.from, run.to - run.from});
    if (run.ended) return Runs(std::move(runs));
  }
}

}  // namespace vedided::tags::internal
