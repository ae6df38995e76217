// A tag with an extended header of version 2.3 or 2.4, with and without a CRC, at the head of an
// MP3 or ADTS file and in the ID3 chunk of a WAV or AIFF file, reads on the scan's road (by path
// and by descriptor) with the frames behind the header, as the save reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tag_fixture.h"
#include "tags/track_tags.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace extended_header {
namespace {

TEST(ExtendedHeader, TheScanReadsTheFramesBehindItInEveryContainer) {
  TrackTags expected;
  expected.title = "Title";
  expected.artist = "Artist";
  expected.album = "Album";
  expected.year = "2001";
  expected.genre = "Rock";
  for (const char* form : {"v23", "v23_crc", "v24", "v24_crc"}) {
    for (const char* extension : {"mp3", "aac", "wav", "aiff"}) {
      const std::string name = std::string("extended_") + form + "." + extension;
      SCOPED_TRACE(name);
      const std::filesystem::path file = testing::fixture("writers/" + name);
      EXPECT_EQ(read_track_tags(file), expected);
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(read_track_tags_at(fd, file), expected);
      ::close(fd);
    }
  }
}

// A file whose data chunk states no size (RF64) still shows the ID3 chunk behind it.
TEST(ExtendedHeader, TheScanReadsTheId3ChunkBehindAnRf64FilesAudio) {
  const TrackTags read = read_track_tags(testing::fixture("writers/rf64_id3_after_data.wav"));
  EXPECT_EQ(read, read_track_tags(testing::fixture("tagged.wav")));
  EXPECT_TRUE(read.title.has_value());
}

}  // namespace
}  // namespace extended_header
}  // namespace vedided::tags
