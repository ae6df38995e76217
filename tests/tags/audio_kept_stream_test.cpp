// The audio check of an edit pays for what the edit changed, and only that: an edit that leaves
// the audio behind the head as it was (in its place or moved by a tag of another size) is known
// to keep it from the edit's own record of the new file, and the check reads the heads alone; a
// change inside the audio, or where its head ends, is still found, reading no more than the
// stretch it lies in. Through the tag writer, a fitting edit of a large track reads its head, not
// its audio, and a growing one reads the audio once, for the copy.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixture.h"
#include "common/fs_env.h"
#include "grown_audio.h"
#include "stream_edits.h"
#include "tag_fixture.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

using test_support::put;
using test_support::slurp;
using testing::CountingEnv;
using testing::flipped;
using testing::insert;
using testing::overwrite;
using testing::TempDir;
namespace stdfs = std::filesystem;

constexpr size_t kLargeAudio = 4 << 20;

// An MP3 of more than four MiB of frames behind an empty 1000-byte ID3v2 tag.
std::string large_mp3() {
  return testing::empty_id3v2(1000) + testing::repeated_to(testing::mpeg_frames(), kLargeAudio);
}

// tagged.flac with its frames repeated to more than four MiB.
std::string large_flac() {
  const std::string flac = slurp(testing::fixture("tagged.flac"));
  const ByteImage image = testing::image_of(flac);
  PacketReader reader(image);
  if (reader.open(av_find_input_format("flac")) != 0) return "";
  return flac + testing::repeated_to(flac.substr(reader.head_end()), kLargeAudio);
}

struct Track {
  const char* name;
  FileType type;
  std::string bytes;
  size_t tag;  // the ID3v2 tag in front
  bool large;  // large enough that reading its audio would show
};

struct StreamCase {
  const char* name;
  size_t track;  // into the tracks below
  void (*edit)(EditStream&, const Track&);
  const std::string* error = nullptr;  // null: the audio is kept
};

TEST(AudioKeptStream, AChangeInsideTheAudioIsFoundAndTheRestIsNotRead) {
  const std::string tagged_aac = slurp(testing::fixture("tagged.aac"));
  const Track tracks[] = {
      {"mp3", FileType::kMpeg, large_mp3(), 1000, true},
      {"aac", FileType::kAac, tagged_aac, testing::id3v2_size_of(tagged_aac), false},
  };
  const std::string would_change(kAudioWouldChange);
  using S = EditStream;
  using T = Track;
  const StreamCase cases[] = {
      {"a larger tag in place of the old", 0,
       [](S& s, const T& t) { insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag); }},
      {"the tag removed", 0, [](S& s, const T& t) { s.removeBlock(0, t.tag); }},
      {"the tag's padding rewritten where it stands", 0,
       [](S& s, const T& t) { overwrite(s, t.tag - 100, std::string(50, 'p')); }},
      {"a stretch of audio written over with its own bytes", 0,
       [](S& s, const T& t) {
         overwrite(s, t.bytes.size() / 2, t.bytes.substr(t.bytes.size() / 2, 100));
       }},
      {"one byte of audio changed where it stands", 0,
       [](S& s, const T& t) {
         overwrite(s, t.bytes.size() / 2, flipped(t.bytes, t.bytes.size() / 2));
       },
       &would_change},
      {"one byte of audio changed behind a larger tag", 0,
       [](S& s, const T& t) {
         overwrite(s, t.bytes.size() / 2, flipped(t.bytes, t.bytes.size() / 2));
         insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag);
       },
       &would_change},
      {"one byte of audio cut", 0, [](S& s, const T& t) { s.removeBlock(t.bytes.size() / 2, 1); },
       &would_change},
      {"bytes added behind the audio", 0,
       [](S& s, const T& t) { insert(s, "more", t.bytes.size(), 0); }, &would_change},
      {"the first frame's head overwritten", 0,
       [](S& s, const T& t) { overwrite(s, t.tag, std::string(4, '\0')); }, &would_change},
      {"ADTS: a larger tag in place of the old", 1,
       [](S& s, const T& t) { insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag); }},
      {"ADTS: a stretch of audio written over with its own bytes", 1,
       [](S& s, const T& t) {
         overwrite(s, t.bytes.size() / 2, t.bytes.substr(t.bytes.size() / 2, 100));
       }},
      {"ADTS: one byte of audio changed behind a larger tag", 1,
       [](S& s, const T& t) {
         overwrite(s, t.bytes.size() / 2, flipped(t.bytes, t.bytes.size() / 2));
         insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag);
       },
       &would_change},
  };
  for (const StreamCase& c : cases) {
    const Track& t = tracks[c.track];
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path file = dir.path() / (std::string("a.") + t.name);
    put(file, t.bytes);
    CountingEnv env;
    EditStream stream(file.string(), ::open(file.c_str(), O_RDONLY | O_CLOEXEC), t.bytes.size(),
                      env);
    c.edit(stream, t);
    const Status s = audio_kept(stream, t.type);
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      EXPECT_EQ(s.ok() ? std::string("success") : s.error(), *c.error);
    }
    if (t.large) {
      EXPECT_LT(env.bytes_read(), t.bytes.size() / 4);
    }
  }
}

// The tag writer's own edits of large tracks of every kind whose audio the check knows where to
// find: one that fits the tag's room is written in place after reading the heads alone; one that
// grows past it is copied whole, the audio read once (an M4A whose index lies ahead of its media
// data, and an Ogg file, get their audio moved, the index's chunk offsets with it). An Ogg file's
// pages are walked first, head after head (another stream's page among them is refused), which
// reads the file once more, and no more.
TEST(AudioKeptStream, ASaveReadsTheAudioOnlyToCopyIt) {
  const struct {
    const char* file_name;
    FileType type;
    std::string bytes;
    bool pages_walked = false;
  } tracks[] = {
      {"a.mp3", FileType::kMpeg, large_mp3()},
      {"a.flac", FileType::kFlac, large_flac()},
      {"a.wav", FileType::kWav, testing::grown_wav()},
      {"a.aiff", FileType::kAiff, testing::grown_aiff()},
      {"a.m4a", FileType::kMp4, testing::grown_m4a()},
      {"a.m4a", FileType::kMp4, testing::index_first(testing::grown_m4a())},
      {"a.ogg", FileType::kOggVorbis, testing::grown_ogg(), true},
  };
  for (const auto& t : tracks) {
    for (const bool grows : {false, true}) {
      SCOPED_TRACE(std::string(t.file_name) + (grows ? ", a title past the room" : ", a title"));
      ASSERT_GT(t.bytes.size(), kLargeAudio);
      TempDir dir;
      const stdfs::path track = dir.path() / t.file_name;
      put(track, t.bytes);
      CountingEnv env;
      TaglibTagWriter writer(env);
      const TagEdit edit = testing::title_edit(grows ? std::string(30000, 'G') : "New");
      const Status s = save_tag_to_file(edit, t.type, dir.path(), track, writer);
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(read_track_tags(track).title, grows ? std::string(30000, 'G') : "New");
      const std::string after = slurp(track);
      EXPECT_TRUE(
          same_audio_packets(testing::image_of(t.bytes), testing::image_of(after), t.type).ok());
      if (!grows) EXPECT_EQ(after.size(), t.bytes.size());
      const size_t walked = t.pages_walked ? t.bytes.size() : 0;
      const size_t copied = grows ? t.bytes.size() : 0;
      EXPECT_LT(env.bytes_read(), walked + copied + t.bytes.size() / 4);
    }
  }
}

}  // namespace
}  // namespace vedided::tags::internal
