// Saves that keep the file (its inode, and every byte of its audio where it was):
// - a title edit of a new length in an Ogg Vorbis or Opus file, whose comment packet now carries
//   room that readers skip;
// - the first edit of a WAV, AIFF or M4A file whose tag can grow at the end of its container;
// each read back by the scan, mutagen and FFmpeg with every other item kept and the same audio
// packets. Files whose container does not let the tag grow so are still saved as a whole new
// file. Every state a growing write passes through, when a crash, a kill or a failed call ends
// it, reads as the old file or the new one.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixture.h"
#include "container_shapes.h"
#include "grown_audio.h"
#include "growth_states.h"
#include "outside_readers.h"
#include "readers_view.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/processes.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
namespace {

using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::fixture;
using testing::kAiffSizes;
using testing::kRiffSizes;
using testing::readers_view;
using testing::readers_view_of_bytes;
using testing::same_audio;
using testing::TempDir;
using testing::title_edit;
using testing::view_differences;
namespace stdfs = std::filesystem;

constexpr bool kOutside = true;       // mutagen's and FFmpeg's views too
constexpr bool kWithoutTitle = true;  // the views without the title, which the edits name

ino_t inode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

// The number of bytes in which `now` differs from `before` over `before`'s length, and whether
// they all lie in one 4 KiB block.
struct Differences {
  size_t bytes = 0;
  bool one_block = true;
};
Differences differences(const std::string& before, const std::string& now) {
  Differences d;
  size_t first = SIZE_MAX, last = 0;
  for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
    if (before[i] == now[i]) continue;
    ++d.bytes;
    first = std::min(first, i);
    last = i;
  }
  d.one_block = d.bytes == 0 || first / 4096 == last / 4096;
  return d;
}

Status save(const TagEdit& edit, FileType type, const stdfs::path& file) {
  return save_tag_to_file(edit, type, file.parent_path(), file, taglib_tag_writer());
}

// --- Ogg Vorbis and Opus: the comment packet with room
// --------------------------------------------

// A file a table saves, under its name.
struct Shape {
  const char* name;
  const char* file_name;
  FileType type;
  std::string bytes;
};

std::vector<Shape> ogg_shapes() {
  return {
      {"Vorbis padded by another tagger", "a.ogg", FileType::kOggVorbis,
       slurp(fixture("tagged.ogg"))},
      {"Vorbis as FFmpeg muxes it", "a.ogg", FileType::kOggVorbis,
       testing::remuxed("tagged.ogg", "ogg", 256 * 1024)},
      {"Opus padded by another tagger", "a.opus", FileType::kOpus, slurp(fixture("tagged.opus"))},
      {"Opus as FFmpeg muxes it", "a.opus", FileType::kOpus,
       testing::remuxed("tagged.opus", "ogg", 256 * 1024)},
  };
}

// The room behind the comments: zeros only (for Vorbis behind its framing bit), `length` of them
// when given.
void expect_room(const std::string& file, FileType type, std::optional<size_t> length) {
  const bool vorbis = type == FileType::kOggVorbis;
  std::string room = testing::behind_the_comments(testing::ogg_packet_of(file, 1), vorbis ? 7 : 8);
  if (vorbis) {
    ASSERT_FALSE(room.empty());
    EXPECT_EQ(room[0], '\x01') << "the framing bit";
    room.erase(0, 1);
  }
  EXPECT_EQ(room.find_first_not_of('\0'), std::string::npos) << "room that is not zeros";
  if (length) {
    EXPECT_EQ(room.size(), *length);
  }
}

// Titles of another length each time: one that fits the room the first save left, one past it,
// one that fits again.
TEST(OggComment, AnEditOfAnotherLengthIsWrittenIntoTheFileItself) {
  test_support::SkippedRows skipped;
  for (const Shape& shape : ogg_shapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_FALSE(shape.bytes.empty());
    TempDir dir;
    const stdfs::path file = dir.path() / shape.file_name;
    put(file, shape.bytes);
    ASSERT_TRUE(save(title_edit("第一个标题"), shape.type, file).ok());
    expect_room(slurp(file), shape.type, std::nullopt);

    // The room left when a shorter title fits is kept as the ID3v2 writer keeps it: up to 1% of
    // the file, between 1 KiB and 1 MiB; more shrinks to 1 KiB.
    struct Step {
      std::string title;
      bool in_place;
    } steps[] = {{"A title of another length", true},
                 {std::string(3000, 'L'), false},
                 {std::string(3500, 'M'), true},
                 {std::string(3000, 'N'), true},
                 {"Short", false},
                 {"A title of a third length", true}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.title.substr(0, 30));
      const std::string before = slurp(file);
      const ino_t inode = inode_of(file);
      const testing::ReadersView others = readers_view(file, kOutside, kWithoutTitle);
      testing::note_missing_readers(others, skipped, shape.name);
      const Status s = save(title_edit(step.title), shape.type, file);
      ASSERT_TRUE(s.ok()) << s.error();
      const std::string after = slurp(file);
      EXPECT_EQ(read_track_tags(file).title, step.title);
      EXPECT_EQ(view_differences(others, readers_view(file, kOutside, kWithoutTitle)), "");
      EXPECT_TRUE(same_audio(before, after, shape.type));
      if (const std::string* complaints =
              testing::ogginfo_complaints(file).checked(skipped, shape.name)) {
        EXPECT_EQ(*complaints, "");
      }
      if (step.in_place) {
        EXPECT_EQ(inode_of(file), inode);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_TRUE(differences(before, after).one_block);
        expect_room(after, shape.type, std::nullopt);
      } else {
        // Past the room: the packet laid out anew with 1 KiB of room.
        expect_room(after, shape.type, 1024);
      }
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{shape.file_name});
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Data behind an Opus packet's comments whose first byte has its lowest bit set is to be kept
// by editors: it stays right behind the new comments, as it was.
TEST(OggComment, OpusDataToBeKeptStaysBehindTheComments) {
  const std::string original = slurp(fixture("tagged.opus"));
  std::vector<std::string> pages = testing::ogg_pages_of(original);
  ASSERT_GE(pages.size(), 3u);
  const std::string packet = testing::ogg_packet_of(original, 1);
  const std::string comments =
      packet.substr(0, packet.size() - testing::behind_the_comments(packet, 8).size());
  const std::string kept = "\x01kept data";
  const std::vector<std::string> comment_pages =
      testing::ogg_packet_pages(testing::ogg_serial(pages[1]), 1, 0, comments + kept);
  ASSERT_EQ(comment_pages.size(), 1u);
  pages[1] = comment_pages[0];
  TempDir dir;
  const stdfs::path file = dir.path() / "a.opus";
  put(file, testing::joined(pages));
  for (const char* title : {"A new title", "A title of another length"}) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(save(title_edit(title), FileType::kOpus, file).ok());
    EXPECT_EQ(testing::behind_the_comments(testing::ogg_packet_of(slurp(file), 1), 8), kept);
    EXPECT_EQ(read_track_tags(file).title, title);
  }
}

// --- WAV, AIFF and M4A: a tag that grows at the end of its container
// ------------------------------

// `fixture_name`'s chunks without chunk `id` (RIFF or AIFF), the container's size made to match.
std::string without_chunk(const std::string& fixture_name, std::string_view id, bool big_endian) {
  const std::string bytes = slurp(fixture(fixture_name));
  std::string out = bytes.substr(8, 4);
  for (const testing::Chunk& c : testing::chunks_of(bytes, big_endian)) {
    if (c.id == id) continue;
    out += testing::chunk_head(c.id, static_cast<uint32_t>(c.body.size()), big_endian) + c.body;
    if (c.body.size() % 2 != 0) out += '\0';
  }
  return testing::chunk_head(bytes.substr(0, 4), static_cast<uint32_t>(out.size()), big_endian) +
         out;
}

// tagged.wav's format chunk and its samples but the last, whose data chunk (of odd size) ends
// the file without the pad byte a chunk of odd size should have.
std::string wav_ending_in_an_odd_chunk() {
  const std::string samples = testing::chunk_body("tagged.wav", "data", kRiffSizes);
  const std::string body = "WAVE" + testing::chunk_head("fmt ", 16, kRiffSizes) +
                           testing::chunk_body("tagged.wav", "fmt ", kRiffSizes) +
                           testing::chunk_head("data", 7999, kRiffSizes) + samples.substr(0, 7999);
  return testing::chunk_head("RIFF", static_cast<uint32_t>(body.size()), kRiffSizes) + body;
}

std::vector<Shape> growing_shapes() {
  return {
      {"WAV without an ID3 chunk", "a.wav", FileType::kWav,
       without_chunk("tagged.wav", "id3 ", kRiffSizes)},
      {"WAV whose ID3 chunk is its last", "a.wav", FileType::kWav, slurp(fixture("tagged.wav"))},
      {"WAV whose last chunk lacks its pad byte", "a.wav", FileType::kWav,
       wav_ending_in_an_odd_chunk()},
      {"AIFF without an ID3 chunk", "a.aiff", FileType::kAiff,
       without_chunk("tagged.aiff", "ID3 ", kAiffSizes)},
      {"AIFF whose ID3 chunk is its last", "a.aiff", FileType::kAiff,
       slurp(fixture("tagged.aiff"))},
      {"M4A with its index behind its media data", "a.m4a", FileType::kMp4,
       slurp(fixture("tagged.m4a"))},
      {"M4A without room in its item list", "a.m4a", FileType::kMp4,
       slurp(fixture("m4a_tools/mutagen_no_padding.m4a"))},
      {"M4A with a cover, as FFmpeg muxes it", "a.m4a", FileType::kMp4,
       slurp(fixture("m4a_tools/ffmpeg_cover.m4a"))},
  };
}

// A title far past any room a tag keeps.
TagEdit growing_title(size_t n = 1) { return title_edit(std::string(1500 * n, 'G')); }

TEST(GrowInPlace, AFirstEditGrowsTheTagAtTheEndOfItsContainer) {
  test_support::SkippedRows skipped;
  for (const Shape& shape : growing_shapes()) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const stdfs::path file = dir.path() / shape.file_name;
    put(file, shape.bytes);
    const ino_t inode = inode_of(file);
    const testing::ReadersView others = readers_view(file, kOutside, kWithoutTitle);
    testing::note_missing_readers(others, skipped, shape.name);
    const TagEdit edit = growing_title();
    const Status s = save(edit, shape.type, file);
    ASSERT_TRUE(s.ok()) << s.error();
    const std::string after = slurp(file);
    EXPECT_EQ(inode_of(file), inode);
    EXPECT_GT(after.size(), shape.bytes.size());
    // The old bytes stay where they were but for a container size and one chunk's or atom's head.
    EXPECT_LE(differences(shape.bytes, after).bytes, 12u);
    EXPECT_EQ(read_track_tags(file).title, edit.changes().front().text);
    EXPECT_EQ(view_differences(others, readers_view(file, kOutside, kWithoutTitle)), "");
    EXPECT_TRUE(same_audio(shape.bytes, after, shape.type));
    // The tag has room now: the next small edit is written in its place.
    ASSERT_TRUE(save(title_edit(std::string(1499, 'G') + "H"), shape.type, file).ok());
    EXPECT_EQ(inode_of(file), inode);
    EXPECT_EQ(slurp(file).size(), after.size());
    EXPECT_TRUE(differences(after, slurp(file)).one_block);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{shape.file_name});
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Each growth of an M4A leaves the old index as room; the later ones take it again, so that the
// file stops growing by a whole index each time.
TEST(GrowInPlace, AnM4aGrowsIntoTheRoomItsEarlierGrowthsLeft) {
  TempDir dir;
  const stdfs::path file = dir.path() / "a.m4a";
  const std::string original = slurp(fixture("tagged.m4a"));
  put(file, original);
  const ino_t inode = inode_of(file);
  std::vector<size_t> sizes;
  test_support::SkippedRows skipped;
  for (size_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE("growth " + std::to_string(n));
    const testing::ReadersView others = readers_view(file, kOutside, kWithoutTitle);
    testing::note_missing_readers(others, skipped, "growth " + std::to_string(n));
    ASSERT_TRUE(save(growing_title(n), FileType::kMp4, file).ok());
    EXPECT_EQ(inode_of(file), inode);
    EXPECT_EQ(read_track_tags(file).title, std::string(1500 * n, 'G'));
    EXPECT_EQ(view_differences(others, readers_view(file, kOutside, kWithoutTitle)), "");
    EXPECT_TRUE(same_audio(original, slurp(file), FileType::kMp4));
    sizes.push_back(slurp(file).size());
  }
  // The room of two earlier indexes holds a later one.
  EXPECT_LT(sizes[5] - sizes[1], 4 * (sizes[1] - sizes[0]));
  bool took_room = false;
  for (size_t i = 1; i < sizes.size(); ++i) took_room |= sizes[i] == sizes[i - 1];
  EXPECT_TRUE(took_room) << "no growth took the room an earlier one left";
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- files whose tag cannot grow at their end: still saved as a whole ----------------------------

// tagged.wav with its ID3 chunk before its data chunk.
std::string wav_with_its_tag_first() {
  const std::string bytes = slurp(fixture("tagged.wav"));
  std::string body = "WAVE", data;
  for (const testing::Chunk& c : testing::chunks_of(bytes, kRiffSizes)) {
    std::string chunk =
        testing::chunk_head(c.id, static_cast<uint32_t>(c.body.size()), kRiffSizes) + c.body +
        (c.body.size() % 2 ? std::string(1, '\0') : "");
    (c.id == "data" ? data : body) += chunk;
  }
  body += data;
  return testing::chunk_head("RIFF", static_cast<uint32_t>(body.size()), kRiffSizes) + body;
}

// `bytes` (a file named `file_name`) after one save of a title that outgrows its tag, which gives
// the tag room.
std::string saved_once(const std::string& bytes, const char* file_name, FileType type) {
  TempDir dir;
  const stdfs::path file = dir.path() / file_name;
  put(file, bytes);
  EXPECT_TRUE(save(growing_title(), type, file).ok());
  return slurp(file);
}

TEST(GrowInPlace, FilesWhoseTagCannotGrowAtTheirEndAreSavedAsAWhole) {
  const struct {
    Shape shape;
    TagEdit edit;
    bool new_file;  // the save makes a new file (a new inode)
  } rows[] = {
      {{"M4A with its index before its media data", "a.m4a", FileType::kMp4,
        slurp(fixture("m4a_tools/ffmpeg_tags.m4a"))},
       growing_title(),
       true},
      {{"the same with room for the edit", "a.m4a", FileType::kMp4,
        saved_once(slurp(fixture("m4a_tools/ffmpeg_tags.m4a")), "a.m4a", FileType::kMp4)},
       title_edit("Room"),
       false},
      {{"WAV whose ID3 chunk lies before its data", "a.wav", FileType::kWav,
        wav_with_its_tag_first()},
       growing_title(),
       true},
      {{"WAV with bytes behind its last chunk", "a.wav", FileType::kWav,
        slurp(fixture("tagged.wav")) + "xyz"},
       growing_title(),
       true},
      {{"RF64 with its ID3 chunk behind the data", "a.wav", FileType::kWav,
        slurp(fixture("writers/rf64_id3_after_data.wav"))},
       growing_title(),
       true},
  };
  test_support::SkippedRows skipped;
  for (const auto& row : rows) {
    const Shape& shape = row.shape;
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const stdfs::path file = dir.path() / shape.file_name;
    put(file, shape.bytes);
    const ino_t inode = inode_of(file);
    const testing::ReadersView others = readers_view(file, kOutside, kWithoutTitle);
    testing::note_missing_readers(others, skipped, shape.name);
    const Status s = save(row.edit, shape.type, file);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(inode_of(file) != inode, row.new_file);
    EXPECT_EQ(read_track_tags(file).title, row.edit.changes().front().text);
    EXPECT_EQ(view_differences(others, readers_view(file, kOutside, kWithoutTitle)), "");
    EXPECT_TRUE(same_audio(shape.bytes, slurp(file), shape.type));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{shape.file_name});
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- every state of a growing write ---------------------------------------------------------

// The files of growing_shapes() with a title that outgrows their tag, one of each container with
// a cover added (a growth of many pages), and a third growth of an M4A, which takes the room the
// first two left.
std::vector<testing::SaveCase> growth_cases() {
  std::vector<testing::SaveCase> out;
  bool covered[3] = {};  // a cover added to a WAV, an AIFF, an M4A file
  for (const Shape& shape : growing_shapes()) {
    out.push_back({shape.name, shape.file_name, shape.type, shape.bytes, growing_title()});
    bool& cover = covered[shape.type == FileType::kWav ? 0 : shape.type == FileType::kAiff ? 1 : 2];
    if (cover) continue;
    cover = true;
    out.push_back({std::string(shape.name) + ", a cover", shape.file_name, shape.type, shape.bytes,
                   testing::png_cover_edit(20000)});
  }
  TempDir dir;
  const stdfs::path m4a = dir.path() / "a.m4a";
  put(m4a, slurp(fixture("tagged.m4a")));
  for (size_t n = 1; n <= 2; ++n) EXPECT_TRUE(save(growing_title(n), FileType::kMp4, m4a).ok());
  out.push_back({"M4A grown into the room earlier growths left", "a.m4a", FileType::kMp4,
                 slurp(m4a), growing_title(3)});
  return out;
}

// A growing save ended by a crash after each of its calls, by a kill inside each of its writes,
// and by the failure of each of its calls: the file reads as the old one or the new one to the
// scan, mutagen and FFmpeg, with the old audio; a failed save leaves the old bytes themselves.
TEST(GrowInPlace, EveryStateOfAGrowingWriteReadsAsTheOldFileOrTheNew) {
  test_support::SkippedRows skipped;
  for (const testing::SaveCase& c : growth_cases())
    testing::expect_every_state_old_or_new(c, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// A writer killed at random moments of edits whose tag outgrows its room each time: the file
// always holds its samples byte for byte where they were, and reads with one of the titles
// written, or its own.
TEST(GrowInPlace, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const stdfs::path file = dir.path() / "big.wav";
  const std::string samples = testing::chunk_body("tagged.wav", "data", kRiffSizes);
  const std::string bytes = testing::with_chunk_body(
      "tagged.wav", "data", testing::repeated_to(samples, 8 << 20), kRiffSizes);
  // Everything before its ID3 chunk, its last.
  const std::string tag = testing::chunk_body("tagged.wav", "id3 ", kRiffSizes);
  const size_t audio_end = bytes.size() - (8 + tag.size() + tag.size() % 2);
  const std::string original_title = read_track_tags(fixture("tagged.wav")).title.value();
  auto written_whole = [&](const std::optional<std::string>& title) {
    if (title == original_title) return true;
    return title && !title->empty() && title->size() % 3000 == 0 &&
           title->find_first_not_of('L') == std::string::npos;
  };
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    put(file, bytes);
    size_t n = 0;
    ASSERT_TRUE(test_support::killed_at_some_moment(
        [&] { (void)save(title_edit(std::string(3000 * ++n, 'L')), FileType::kWav, file); },
        std::chrono::microseconds(2000 + rng() % 40000)));
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string after = slurp(file);
    EXPECT_EQ(after.compare(8, audio_end - 8, bytes, 8, audio_end - 8), 0) << "the samples moved";
    EXPECT_TRUE(written_whole(read_track_tags(file).title));
    EXPECT_TRUE(same_audio(bytes, after, FileType::kWav));
  }
}

}  // namespace
}  // namespace vedided::tags
