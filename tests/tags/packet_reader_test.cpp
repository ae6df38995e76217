// What the audio check takes from the installed decoder library: opening a file reads its head,
// not its audio; for MP3 and FLAC the packets that follow are the file's bytes from where the head
// ends to the end of the file, so that comparing those bytes is comparing the packets; for ADTS
// the packets are frames found in those bytes (a clean stream's frames laid end to end are them).
// Held on files of the shapes the tag writer meets: tags in front, behind, both, none, junk
// between the tag and the first frame.
#include "tags/internal/audio/packet_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "test_support/files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

using test_support::slurp;
namespace stdfs = std::filesystem;

// `bytes` as an image that adds up what is read of it.
ByteImage counted_image(const std::string& bytes, uint64_t& read) {
  return ByteImage{bytes.size(), [&bytes, &read](char* out, size_t length, uint64_t offset) {
                     std::memcpy(out, bytes.data() + offset, length);
                     read += length;
                     return 0;
                   }};
}

// A reader of `image` opened with the demuxer `name`.
struct Opened {
  Opened(const ByteImage& image, const char* name)
      : reader(image), result(reader.open(av_find_input_format(name))) {}
  PacketReader reader;
  int result;
};

std::string acoustid_fixture(const char* name) {
  return slurp(stdfs::path(VEDIDED_FIXTURES_DIR) / "acoustid" / name);
}

// An ID3v1 tag (128 bytes) and an empty APE tag (its 32-byte footer), as files end with them.
std::string id3v1_tag() { return "TAG" + std::string(125, 'v'); }
std::string ape_footer() {
  std::string footer = "APETAGEX";
  for (const uint32_t field : {2000u, 32u, 0u, 0u}) {
    for (int i = 0; i < 4; ++i) footer += static_cast<char>((field >> (8 * i)) & 0xff);
  }
  return footer + std::string(8, '\0');
}

struct Shape {
  const char* name;
  const char* demuxer;
  std::string bytes;
  PacketSource source;
};

TEST(PacketReader, RawStreamsArePacketsOfTheBytesBehindTheirHead) {
  const std::string frames = testing::mpeg_frames();
  const std::string flac = slurp(testing::fixture("tagged.flac"));
  const Shape shapes[] = {
      {"tagged.mp3", "mp3", slurp(testing::fixture("tagged.mp3")), PacketSource::kBytes},
      {"MPEG frames alone", "mp3", frames, PacketSource::kBytes},
      {"an MP3 with a VBR head frame", "mp3", acoustid_fixture("glide.mp3"), PacketSource::kBytes},
      {"an MP3 ending in ID3v1", "mp3", testing::empty_id3v2(1000) + frames + id3v1_tag(),
       PacketSource::kBytes},
      {"an MP3 ending in APE and ID3v1", "mp3",
       testing::empty_id3v2(1000) + frames + ape_footer() + id3v1_tag(), PacketSource::kBytes},
      {"an MP3 with junk between its tag and its first frame", "mp3",
       testing::empty_id3v2(1000) + std::string(300, 'j') + frames, PacketSource::kBytes},
      {"tagged.flac", "flac", flac, PacketSource::kBytes},
      {"no_tag.flac", "flac", slurp(testing::fixture("no_tag.flac")), PacketSource::kBytes},
      {"a FLAC of 4608-sample blocks", "flac", acoustid_fixture("blocks4608.flac"),
       PacketSource::kBytes},
      {"a FLAC behind an ID3v2 tag", "flac", testing::empty_id3v2(2000) + flac,
       PacketSource::kBytes},
      {"tagged.aac", "aac", slurp(testing::fixture("tagged.aac")), PacketSource::kFrames},
      {"glide.aac", "aac", acoustid_fixture("glide.aac"), PacketSource::kFrames},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    uint64_t read = 0;
    const ByteImage image = counted_image(s.bytes, read);
    Opened opened(image, s.demuxer);
    ASSERT_EQ(opened.result, 0);
    PacketReader& reader = opened.reader;
    EXPECT_EQ(reader.source(), s.source);
    ASSERT_EQ(reader.audio_streams(), 1);
    ASSERT_LT(reader.head_end(), s.bytes.size());
    std::string packets;
    while (reader.next()) packets += reader.payload();
    EXPECT_EQ(reader.read_error(), 0);
    EXPECT_TRUE(packets == s.bytes.substr(reader.head_end()))
        << "packets of " << packets.size() << " bytes from a head of " << reader.head_end()
        << " in a file of " << s.bytes.size();
  }
}

// However long the audio, opening reads the head (and the few bytes at the end where tags lie).
TEST(PacketReader, OpeningReadsTheHeadNotTheAudio) {
  const std::string frames = testing::repeated_to(testing::mpeg_frames(), 8 << 20);
  const std::string flac = slurp(testing::fixture("tagged.flac"));
  const struct {
    const char* demuxer;
    std::string bytes;
  } files[] = {
      {"mp3", testing::empty_id3v2(1000) + frames + id3v1_tag()},
      {"flac", flac + testing::repeated_to(flac.substr(flac.size() / 2), 8 << 20)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.demuxer);
    uint64_t read = 0;
    const ByteImage image = counted_image(f.bytes, read);
    ASSERT_EQ(Opened(image, f.demuxer).result, 0);
    EXPECT_LT(read, uint64_t{1} << 20);
  }
}

}  // namespace
}  // namespace vedided::tags::internal
