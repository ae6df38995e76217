// A save commits only what plays as the same audio. The check alone: two byte images carry the
// same audio when their audio packets, as the decoder library demuxes them, match in number and
// bytes (tags around them may change; a changed, lost or added packet may not). Through the tag
// writer, on the whole-file road and on the road into the file itself: files that recorders and
// streams leave unfinished (a RIFF data size of 0 or 0xFFFFFFFF with the samples after it, a data
// chunk whose head is cut at the end, an AIFF sound chunk of size 0, a RIFF that declares more
// than it holds), an MP3 whose tag sits behind junk, and a value the file cannot hold are refused
// for every kind of edit, and the file stays byte for byte as it was.
#include "tags/internal/audio/audio_packets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "tags/file_type.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
namespace {

using internal::ByteImage;
using internal::same_audio_packets;
using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::image_of;
using ::testing::StartsWith;
using testing::TempDir;
using testing::title_edit;
namespace stdfs = std::filesystem;

const std::string kWouldChange(kAudioWouldChange);
const std::string kUnreadable(kAudioUnreadable);

// --- the check alone -------------------------------------------------------------------------

TEST(SameAudioPackets, TagsMayChangeAroundTheAudioButNoPacketOfIt) {
  const std::string frames = testing::mpeg_frames();
  const std::string mp3 = testing::empty_id3v2(1000) + frames;
  std::string one_byte = mp3;
  one_byte[1000 + frames.size() / 2] ^= 0x01;
  const std::string flac = slurp(testing::fixture("tagged.flac"));
  std::string flac_sample = flac;
  flac_sample[flac.size() - 100] ^= 0x01;
  const std::string wav = slurp(testing::fixture("tagged.wav"));
  std::string wav_sample = wav;
  wav_sample[100] ^= 0x40;  // inside the data chunk (it starts at 78)
  // The RIFF length cut to end before the data chunk, and set to "not known".
  std::string wav_short = wav;
  wav_short.replace(4, 4, testing::size_field(62, testing::kRiffSizes));
  std::string wav_unknown = wav;
  wav_unknown.replace(4, 4, testing::size_field(0xFFFFFFFF, testing::kRiffSizes));
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    const std::string* error;  // null: the same audio
    FileType type = FileType::kMpeg;
  } cases[] = {
      {"a larger tag in front of the same frames", mp3, testing::empty_id3v2(5000) + frames,
       nullptr},
      {"no tag in front of the same frames", mp3, frames, nullptr},
      {"the same frames behind junk", mp3, std::string(3000, 'j') + mp3, nullptr},
      {"one byte of a frame changed", mp3, one_byte, &kWouldChange},
      {"the last frame gone", mp3, mp3.substr(0, mp3.size() - 72), &kWouldChange},
      {"a frame added", mp3, mp3 + frames.substr(0, 72), &kWouldChange},
      {"the new file no longer audio", mp3, std::string(mp3.size(), 'x'), &kWouldChange},
      {"the new file empty", mp3, "", &kWouldChange},
      {"a FLAC sample changed", flac, flac_sample, &kWouldChange, FileType::kFlac},
      {"a WAV sample changed", wav, wav_sample, &kWouldChange, FileType::kWav},
      {"the same WAV", wav, wav, nullptr, FileType::kWav},
      {"a WAV whose length no longer reaches its samples", wav, wav_short, &kWouldChange,
       FileType::kWav},
      {"a WAV whose length now reaches its samples", wav_short, wav, &kWouldChange, FileType::kWav},
      {"a WAV whose length was not known and now is", wav_unknown, wav, nullptr, FileType::kWav},
      {"a WAV whose length was not known and ends before its samples", wav_unknown, wav_short,
       &kWouldChange, FileType::kWav},
      // Named for another type: the demuxer its content names reads it.
      {"an MP3 named as a FLAC, one byte of a frame changed", mp3, one_byte, &kWouldChange,
       FileType::kFlac},
      {"a FLAC named as an MP3, the same", flac, flac, nullptr, FileType::kMpeg},
      {"a FLAC named as an MP3, a sample changed", flac, flac_sample, &kWouldChange,
       FileType::kMpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status s = same_audio_packets(image_of(c.before), image_of(c.after), c.type);
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), *c.error);
    }
  }
}

// With no audio in the old file there is nothing to hold the new one against.
TEST(SameAudioPackets, AnOldFileWithoutAudioCannotBeChecked) {
  const std::string junk(4000, 'j');
  const std::string picture_only = "\x89PNG" + std::string(2000, 'p');
  for (const std::string* before : {&junk, &picture_only}) {
    const Status s = same_audio_packets(image_of(*before), image_of(*before), FileType::kMpeg);
    ASSERT_FALSE(s.ok());
    EXPECT_THAT(s.error(), StartsWith(kUnreadable + ": "));
  }
}

// A read that fails is the save's failure, with the system's text: not a verdict on the audio.
TEST(SameAudioPackets, AFailedReadIsReportedAsItself) {
  const std::string mp3 = testing::empty_id3v2(1000) + testing::mpeg_frames();
  for (const bool old_file : {true, false}) {
    for (const uint64_t from : {uint64_t{0}, uint64_t{1000}, uint64_t{mp3.size() - 10}}) {
      SCOPED_TRACE(std::string(old_file ? "the old file" : "the new file") + " from " +
                   std::to_string(from));
      ByteImage failing = image_of(mp3);
      failing.read = [&mp3, from](char* out, size_t length, uint64_t offset) {
        if (offset + length > from) return EIO;
        std::memcpy(out, mp3.data() + offset, length);
        return 0;
      };
      const ByteImage good = image_of(mp3);
      const Status s = old_file ? same_audio_packets(failing, good, FileType::kMpeg)
                                : same_audio_packets(good, failing, FileType::kMpeg);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), std::strerror(EIO));
    }
  }
}

// --- odd files through the tag writer, on both roads --------------------------------------------

using testing::kAiffSizes;
using testing::kRiffSizes;

// tagged.wav's format chunk, then a data chunk head cut after `kept` of its 8 bytes: a recording
// stopped before its first sample.
std::string wav_cut_in_its_data_head(size_t kept) {
  using testing::chunk_head;
  const std::string body = "WAVE" + chunk_head("fmt ", 16, kRiffSizes) +
                           testing::chunk_body("tagged.wav", "fmt ", kRiffSizes) +
                           chunk_head("data", 8000, kRiffSizes).substr(0, kept);
  return chunk_head("RIFF", static_cast<uint32_t>(body.size()), kRiffSizes) + body;
}

// The layout of testing::unfinished_wav with both sizes right.
std::string finished_wav() {
  const uint32_t riff = static_cast<uint32_t>(testing::unfinished_wav(0, 0).size() - 8);
  const auto data =
      static_cast<uint32_t>(testing::chunk_body("tagged.wav", "data", kRiffSizes).size());
  return testing::unfinished_wav(riff, data);
}

// A RIFF of 40 bytes that declares 1,080: a 2-byte "id3 " chunk, then junk.
std::string riff_declaring_more() {
  std::string bytes = testing::chunk_head("RIFF", 1080, kRiffSizes) + "WAVE" +
                      testing::chunk_head("id3 ", 2, kRiffSizes) + "ab";
  bytes += std::string(40 - bytes.size(), 'z');
  return bytes;
}

// tagged.aiff's common chunk and sound data behind an SSND chunk whose size says 0.
std::string aiff_with_empty_sound_size() {
  using testing::chunk_body;
  using testing::chunk_head;
  const std::string body = std::string("AIFF") + chunk_head("COMM", 18, kAiffSizes) +
                           chunk_body("tagged.aiff", "COMM", kAiffSizes) +
                           chunk_head("SSND", 0, kAiffSizes) +
                           chunk_body("tagged.aiff", "SSND", kAiffSizes);
  return chunk_head("FORM", static_cast<uint32_t>(body.size()), kAiffSizes) + body;
}

struct OddFile {
  const char* name;
  const char* file_name;
  FileType type;
  std::string bytes;
  std::string_view refusal;  // the refusal's text, or its start for kAudioUnreadable
};

std::vector<OddFile> odd_files() {
  return {
      {"RIFF with data size 0 and the samples after it", "a.wav", FileType::kWav,
       testing::unfinished_wav(8, 0), kAudioWouldChange},
      {"RIFF with data size 0xFFFFFFFF", "a.wav", FileType::kWav,
       testing::unfinished_wav(0xFFFFFFFF, 0xFFFFFFFF), kAudioWouldChange},
      {"RIFF whose size stops inside its data", "a.wav", FileType::kWav,
       testing::unfinished_wav(
           100,
           static_cast<uint32_t>(testing::chunk_body("tagged.wav", "data", kRiffSizes).size())),
       kAudioWouldChange},
      {"RIFF whose data head is cut at the end", "a.wav", FileType::kWav,
       wav_cut_in_its_data_head(6), kAudioUnreadable},
      {"RIFF of 40 bytes declaring 1,080", "a.wav", FileType::kWav, riff_declaring_more(),
       kReadBackDiffers},
      {"AIFF with SSND size 0", "a.aiff", FileType::kAiff, aiff_with_empty_sound_size(),
       kAudioUnreadable},
      {"MP3 with 2 KiB of junk before its tag", "a.mp3", FileType::kMpeg,
       testing::mp3_with_junk_before_its_tag(), kTagNotAtStart},
  };
}

// The edits every command makes: a small one, one far past any padding, and a new cover.
std::vector<std::pair<const char*, TagEdit>> edits() {
  TagEdit cover;
  Picture picture;
  picture.mime = "image/png";
  picture.data = "\x89PNG" + std::string(40000, 'p');
  cover.replace_front_cover(std::move(picture));
  return {{"a title", title_edit("New")},
          {"a title past the padding", title_edit(std::string(30000, 'G'))},
          {"a front cover", std::move(cover)}};
}

void expect_refused(const Status& s, std::string_view refusal) {
  ASSERT_FALSE(s.ok()) << "the save replied success";
  const std::string expected = "save tag failed: " + std::string(refusal);
  if (refusal == kAudioUnreadable) {
    EXPECT_THAT(s.error(), StartsWith(expected + ": "));
  } else {
    EXPECT_EQ(s.error(), expected);
  }
}

TEST(AudioKept, OddFilesAreRefusedOnTheWholeFileRoadAndLeftAsTheyWere) {
  for (const OddFile& f : odd_files()) {
    for (const auto& [edit_name, edit] : edits()) {
      SCOPED_TRACE(std::string(f.name) + ", " + edit_name);
      TempDir dir;
      const stdfs::path track = dir.path() / f.file_name;
      put(track, f.bytes);
      expect_refused(save_tag_to_file(edit, f.type, dir.path(), track, taglib_tag_writer()),
                     f.refusal);
      EXPECT_TRUE(slurp(track) == f.bytes) << "the file changed";
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{f.file_name});
    }
  }
}

// A folder the editor may not write takes no temporary: the new bytes would go into the file
// itself, where a refusal must come before the first of them.
TEST(AudioKept, OddFilesAreRefusedOnTheRoadIntoTheFileAndLeftAsTheyWere) {
  test_support::SkippedRows skipped;
  for (const OddFile& f : odd_files()) {
    for (const auto& [edit_name, edit] : edits()) {
      SCOPED_TRACE(std::string(f.name) + ", " + edit_name);
      TempDir dir;
      const stdfs::path folder = dir.path() / "lib";
      const stdfs::path track = folder / f.file_name;
      put(track, f.bytes);
      ::chmod(folder.c_str(), 0555);
      const std::string not_run = test_support::as_unprivileged(dir.path(), [&] {
        expect_refused(save_tag_to_file(edit, f.type, folder, track, taglib_tag_writer()),
                       f.refusal);
        EXPECT_TRUE(slurp(track) == f.bytes) << "the file changed";
        EXPECT_EQ(names_in(folder), std::vector<std::string>{f.file_name});
      });
      ::chmod(folder.c_str(), 0755);
      skipped.note(std::string(f.name) + ", " + edit_name, not_run);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// The same files, well formed, take every edit: the refusals above come from what is odd in them.
TEST(AudioKept, TheSameFilesWellFormedTakeEveryEdit) {
  struct Case {
    const char* file_name;
    FileType type;
    std::string bytes;
  } cases[] = {
      {"a.wav", FileType::kWav, finished_wav()},
      {"a.aiff", FileType::kAiff, slurp(testing::fixture("tagged.aiff"))},
      {"a.mp3", FileType::kMpeg, slurp(testing::fixture("tagged.mp3"))},
  };
  for (const Case& c : cases) {
    for (const auto& [edit_name, edit] : edits()) {
      SCOPED_TRACE(std::string(c.file_name) + ", " + edit_name);
      TempDir dir;
      const stdfs::path track = dir.path() / c.file_name;
      put(track, c.bytes);
      const Status s = save_tag_to_file(edit, c.type, dir.path(), track, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      const ByteImage before = image_of(c.bytes);
      const std::string after = slurp(track);
      EXPECT_TRUE(same_audio_packets(before, image_of(after), c.type).ok());
    }
  }
}

// Values a file can hold are saved and read back as the reader renders what was written (a genre
// that starts with "(" on ID3v2 files goes through the reader's reading of ID3v1 references; an
// MP4 track number is a 16-bit field without a sign); a value the file cannot hold (an MP4 track
// number past 65,535) is refused rather than replied as saved, and the file stays as it was.
TEST(AudioKept, ValuesAFileCanHoldAreSavedAndOnlyOthersRefused) {
  struct Case {
    const char* fixture;
    ItemKey key;
    const char* value;
    bool saved;
  } cases[] = {
      {"tagged.m4a", ItemKey::kTrackNumber, "32767", true},
      {"tagged.m4a", ItemKey::kTrackNumber, "32768", true},
      {"tagged.m4a", ItemKey::kTrackNumber, "40000", true},
      {"tagged.m4a", ItemKey::kTrackNumber, "65535", true},
      {"tagged.m4a", ItemKey::kTrackNumber, "65536", false},
      {"tagged.m4a", ItemKey::kTrackNumber, "70000", false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* fixture :
       {"tagged.mp3", "tagged.wav", "tagged.aiff", "tagged.aac", "tagged.flac", "tagged.m4a"}) {
    for (const char* genre : {"(Live) Rock", "(Hip Hop)", "(17)", "()", "(17)Rock", "(RX)", "(",
                              "Rock (Live)", "((Live) Rock", "(Hip Hop) (Live)", "Rock"}) {
      all.push_back({fixture, ItemKey::kGenre, genre, true});
    }
  }
  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.fixture) + ", " + c.value);
    TempDir dir;
    const stdfs::path track = dir.path() / c.fixture;
    stdfs::copy_file(testing::fixture(c.fixture), track);
    const std::string before = slurp(track);
    const std::optional<FileType> type = file_type_of(track);
    ASSERT_TRUE(type);
    TagEdit edit;
    edit.insert_text(c.key, c.value);
    const Status s = save_tag_to_file(edit, *type, dir.path(), track, taglib_tag_writer());
    if (!c.saved) {
      expect_refused(s, kReadBackDiffers);
      EXPECT_TRUE(slurp(track) == before) << "the file changed";
      continue;
    }
    EXPECT_TRUE(s.ok()) << s.error();
    if (!s.ok()) continue;
    if (c.key == ItemKey::kTrackNumber) {
      EXPECT_EQ(read_track_tags(track).track_number, std::stoul(c.value));
    } else {
      // The file holds the genre as written, whatever the reader makes of it.
      EXPECT_NE(slurp(track).find(c.value), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vedided::tags
