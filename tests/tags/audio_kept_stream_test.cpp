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

// An MPEG or ADTS file's check reads on from the heads the item check opened on the file's first
// 128 KiB past its tag, where they hold all the demuxer found its audio by, and opens the whole
// files otherwise: either way it answers as the check of the whole files. Junk between the tag
// and the first frame, and a second tag behind the first, move where the demuxer finds it: within
// what the head holds, at its edge, and past the 64 KiB the MPEG demuxer searches, where it takes
// the junk for audio.
TEST(AudioKeptStream, AnMpegOrAdtsFileIsCheckedFromItsHeadsAsFromTheWholeFile) {
  const std::string frames = testing::mpeg_frames();
  const std::string aac = slurp(testing::fixture("tagged.aac"));
  const size_t aac_tag = testing::id3v2_size_of(aac);
  struct Track {
    std::string name;
    FileType type;
    std::string bytes;
    size_t tag;      // the first tag's bytes
    size_t junk_at;  // where the junk starts: behind the tags
    size_t junk;
  };
  std::vector<Track> tracks;
  const size_t kKiB = 1024;
  for (const size_t junk : {size_t{0}, 40 * kKiB, 60 * kKiB, 100 * kKiB, 64 * kKiB - 10}) {
    const std::string named = ", junk of " + std::to_string(junk) + " bytes";
    tracks.push_back({"MP3" + named, FileType::kMpeg,
                      testing::empty_id3v2(1000) + std::string(junk, 'j') +
                          testing::repeated_to(frames, 200 * kKiB),
                      1000, 1000, junk});
    tracks.push_back({"ADTS" + named, FileType::kAac,
                      aac.substr(0, aac_tag) + std::string(junk, 'j') + aac.substr(aac_tag),
                      aac_tag, aac_tag, junk});
  }
  for (const size_t second : {100 * kKiB, 128 * kKiB - 100}) {
    for (const size_t junk : {size_t{0}, size_t{50}}) {
      tracks.push_back({"MP3 with a second tag of " + std::to_string(second) + " bytes, junk of " +
                            std::to_string(junk),
                        FileType::kMpeg,
                        testing::empty_id3v2(1000) + testing::empty_id3v2(second) +
                            std::string(junk, 'j') + testing::repeated_to(frames, 200 * kKiB),
                        1000, 1000 + second, junk});
    }
  }
  const struct {
    const char* name;
    void (*edit)(EditStream&, const Track&);
  } edits[] = {
      {"a larger tag",
       [](EditStream& s, const Track& t) {
         testing::insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag);
       }},
      {"the tag removed", [](EditStream& s, const Track& t) { s.removeBlock(0, t.tag); }},
      {"a byte of junk changed behind a larger tag",
       [](EditStream& s, const Track& t) {
         const size_t at = t.junk_at + t.junk / 2;
         overwrite(s, at, t.junk > 0 ? "k" : flipped(t.bytes, at));
         testing::insert(s, testing::empty_id3v2(t.tag + 4000), 0, t.tag);
       }},
      {"a byte of audio changed",
       [](EditStream& s, const Track& t) {
         overwrite(s, t.bytes.size() - 1000, flipped(t.bytes, t.bytes.size() - 1000));
       }},
      {"the first frame's head overwritten",
       [](EditStream& s, const Track& t) {
         overwrite(s, t.junk_at + t.junk, std::string(4, '\0'));
       }},
  };
  for (const Track& t : tracks) {
    for (const auto& e : edits) {
      SCOPED_TRACE(t.name + ", " + e.name);
      TempDir dir;
      const stdfs::path file = dir.path() / "a.track";
      put(file, t.bytes);
      EditStream stream(file.string(), ::open(file.c_str(), O_RDONLY | O_CLOEXEC), t.bytes.size(),
                        fs::system_env());
      e.edit(stream, t);
      std::string after(stream.edited_size(), '\0');
      ASSERT_EQ(stream.read_edited(after.data(), after.size(), 0), 0);
      const Status whole =
          same_audio_packets(testing::image_of(t.bytes), testing::image_of(after), t.type);
      const Status checked = audio_kept(stream, t.type);
      EXPECT_EQ(checked.ok() ? "kept" : checked.error(), whole.ok() ? "kept" : whole.error());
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
      if (!grows) {
        EXPECT_EQ(after.size(), t.bytes.size());
      }
      const size_t walked = t.pages_walked ? t.bytes.size() : 0;
      const size_t copied = grows ? t.bytes.size() : 0;
      EXPECT_LT(env.bytes_read(), walked + copied + t.bytes.size() / 4);
    }
  }
}

}  // namespace
}  // namespace vedided::tags::internal
