// The walk over an Ogg file's pages, which reads the file a window at a time: it finds another
// stream's page wherever it lies (among pages far smaller than a window, whose heads straddle the
// windows' edges; behind pages of the largest size; windows past the first; last), passes a
// stream that keeps its pages to itself, gives a packet's start across pages of either size and
// inside a page it shares with the packet before it, and hands on a failed read rather than
// taking it for the end of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "container_shapes.h"
#include "tags/internal/walks/ogg_pages.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
// Its own namespace: the test sources are compiled several to a unit.
namespace ogg_pages_walk {
namespace {

constexpr uint32_t kSerial = 0x51a7;

// The packet of `size` bytes numbered `n`: its bytes tell which it is and where in it they lie.
std::string packet_of(size_t n, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (n * 7 + i) % 26);
  return out;
}

// One stream of one packet a page, of the sizes given (the first page begins the stream, the last
// ends it); the page numbered `stray`, when given, belongs to another stream.
std::string stream_of(const std::vector<size_t>& sizes, std::optional<size_t> stray = {}) {
  std::string out;
  for (size_t n = 0; n < sizes.size(); ++n) {
    unsigned char flags = 0;
    if (n == 0) flags |= testing::kOggFirstPage;
    if (n + 1 == sizes.size()) flags |= testing::kOggLastPage;
    const uint32_t serial = stray == n ? kSerial + 1 : kSerial;
    for (const std::string& page :
         testing::ogg_packet_pages(serial, static_cast<uint32_t>(n), flags, packet_of(n, sizes[n])))
      out += page;
  }
  return out;
}

// Both files span several of the walk's windows (of a quarter of a megabyte).
std::vector<size_t> tiny_pages() { return std::vector<size_t>(12000, 41); }
// Pages of every size up to one just under a page's most, in turn.
std::vector<size_t> large_pages() {
  std::vector<size_t> out;
  for (int i = 0; i < 4; ++i) out.insert(out.end(), {30, 40000, 65000, 17000, 100, 50000, 20});
  return out;
}

TEST(OggPages, AnotherStreamsPageIsFoundWhereverItLies) {
  const struct {
    const char* name;
    std::vector<size_t> sizes;
    std::optional<size_t> stray;
  } cases[] = {
      {"tiny pages, none of another stream", tiny_pages(), std::nullopt},
      {"tiny pages, the second of another stream", tiny_pages(), 1},
      {"tiny pages, one in the middle", tiny_pages(), 6733},
      {"tiny pages, the last", tiny_pages(), 11999},
      {"large pages, none of another stream", large_pages(), std::nullopt},
      {"large pages, one behind a page of the largest size", large_pages(), 2},
      {"large pages, one after a small page between large ones", large_pages(), 5},
      {"large pages, one windows past the first", large_pages(), 19},
      {"large pages, the last", large_pages(), 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = stream_of(c.sizes, c.stray);
    const Status s = refuse_interleaved_streams(FileType::kOggVorbis, testing::image_of(file));
    if (c.stray) {
      EXPECT_EQ(s.error(), kOggStreamsInterleaved);
    } else {
      EXPECT_TRUE(s.ok()) << s.error();
    }
  }
}

TEST(OggPages, APacketsStartIsReadAcrossPagesOfEitherSize) {
  for (const std::vector<size_t>& sizes : {tiny_pages(), large_pages()}) {
    const std::string file = stream_of(sizes);
    for (const unsigned n : {0u, 1u, 2u, static_cast<unsigned>(sizes.size() - 1)}) {
      SCOPED_TRACE("packet " + std::to_string(n) + " of " + std::to_string(sizes.size()));
      const Result<std::string> start = ogg_packet_start(testing::image_of(file), n, 1000);
      ASSERT_TRUE(start.ok()) << start.error();
      EXPECT_EQ(*start, packet_of(n, sizes[n]).substr(0, 1000));
    }
    const Result<std::string> past =
        ogg_packet_start(testing::image_of(file), static_cast<unsigned>(sizes.size()), 10);
    ASSERT_TRUE(past.ok());
    EXPECT_EQ(*past, "");
  }
}

TEST(OggPages, APacketsStartIsReadWhereItLiesInAPageItShares) {
  // A Vorbis file as its encoder lays it out: the comment header and the set-up header share the
  // second page, each packet starting with its type and the codec's name.
  const std::string file = test_support::slurp(testing::fixture("tagged.ogg"));
  const struct {
    unsigned packet;
    const char* start;
  } cases[] = {{0, "\x01vorbis"}, {1, "\x03vorbis"}, {2, "\x05vorbis"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("packet " + std::to_string(c.packet));
    const Result<std::string> start = ogg_packet_start(testing::image_of(file), c.packet, 7);
    ASSERT_TRUE(start.ok()) << start.error();
    EXPECT_EQ(*start, c.start);
  }
}

TEST(OggPages, AFailedReadIsHandedOnNotTakenForTheEnd) {
  for (const std::vector<size_t>& sizes : {tiny_pages(), large_pages()}) {
    const std::string file = stream_of(sizes, sizes.size() - 1);
    const ByteImage whole = testing::image_of(file);
    // Every read that reaches past the file's middle fails.
    const ByteImage failing{
        whole.size, [&](char* out, size_t length, uint64_t offset) {
          return offset + length > whole.size / 2 ? EIO : whole.read(out, length, offset);
        }};
    const Status s = refuse_interleaved_streams(FileType::kOggVorbis, failing);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.error(), kOggStreamsInterleaved);
    EXPECT_FALSE(ogg_packet_start(failing, static_cast<unsigned>(sizes.size() - 1), 10).ok());
  }
}

}  // namespace
}  // namespace ogg_pages_walk
}  // namespace vedided::tags::internal
