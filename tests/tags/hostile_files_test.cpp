// Files shaped to crash or stall the tag library (nesting tens of thousands of levels, hundreds of
// thousands of tiny items, an unsynchronised tag that a walk of the stored bytes miscounts, a
// 64-bit size that wraps an offset) are refused by every open before the tag library parses them,
// with the bound they pass, and by the save with the file untouched; the same shapes at the depth
// and count of real files read as before. The bounds hold at their stated figures. A read that
// fails while a file is read fails the open with its errno, wherever it falls, so that no caller
// takes the file for one without tags.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "audio_fixture.h"
#include "save_routes.h"
#include "tag_fixture.h"
#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/hostile_files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace hostile_files {
namespace {

namespace hostile = test_support::hostile;
using test_support::put;
using test_support::slurp;

std::string fixture_bytes(const char* name) { return slurp(testing::fixture(name)); }

TEST(HostileFiles, EveryOpenRefusesThemBeforeTheTagLibraryReadsThem) {
  testing::TempDir dir;
  for (const hostile::Shape& shape : hostile::hostile_shapes()) {
    SCOPED_TRACE(shape.name);
    const std::filesystem::path path = dir.path() / shape.file_name;
    put(path, shape.make(fixture_bytes));
    const Result<TaggedFile> opened = TaggedFile::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().rfind(shape.refusal, 0), 0u) << opened.error();
    EXPECT_EQ(opened.error_number(), 0);
    // The scan's read tells the refusal apart from a failed read.
    const ScannedTags scanned = scan_track_tags(path, fs::system_env());
    EXPECT_EQ(scanned.tags, TrackTags{});
    EXPECT_FALSE(scanned.read_again);
    EXPECT_EQ(scanned.failure, beyond_reader_bounds(shape.refusal) ? opened.error() : "");
    std::filesystem::remove(path);
  }
}

TEST(HostileFiles, TheSameShapesAtTheDepthOfRealFilesRead) {
  testing::TempDir dir;
  for (const hostile::Shape& shape : hostile::deep_ordinary_shapes()) {
    SCOPED_TRACE(shape.name);
    const std::filesystem::path path = dir.path() / shape.file_name;
    put(path, shape.make(fixture_bytes));
    const ScannedTags scanned = scan_track_tags(path, fs::system_env());
    EXPECT_EQ(scanned.failure, "");
    EXPECT_EQ(scanned.tags.title, std::string(shape.title));
  }
}

// At the figures the bounds state: the deepest nesting and the most items pass, one more is
// refused.
TEST(HostileFiles, TheBoundsHoldAtTheirFigures) {
  using internal::kDeepestNesting;
  using internal::kMostItems;
  const std::string m4a = fixture_bytes("tagged.m4a");
  const std::string audio = hostile::mpeg_audio_of(fixture_bytes("tagged.mp3"));
  struct Row {
    const char* name;
    FileType type;
    std::string within;  // at the bound
    std::string past;    // one past it
    std::string_view refusal;
  };
  const Row rows[] = {
      // The innermost frame lies inside as many chapter frames as the chain is long.
      {"nested chapter frames (v2.3)", FileType::kMpeg,
       hostile::id3v2_tag(3, hostile::nested_chapters(3, kDeepestNesting)) + audio,
       hostile::id3v2_tag(3, hostile::nested_chapters(3, kDeepestNesting + 1)) + audio,
       kNestedTooDeep},
      {"nested chapter frames (v2.4)", FileType::kMpeg,
       hostile::id3v2_tag(4, hostile::nested_chapters(4, kDeepestNesting)) + audio,
       hostile::id3v2_tag(4, hostile::nested_chapters(4, kDeepestNesting + 1)) + audio,
       kNestedTooDeep},
      // The innermost atom lies inside one container fewer than the chain is long.
      {"nested udta atoms", FileType::kMp4, hostile::mp4_with_nested_udta(m4a, kDeepestNesting + 1),
       hostile::mp4_with_nested_udta(m4a, kDeepestNesting + 2), kNestedTooDeep},
      // Counted as the tag library reads it, the unsynchronisation undone.
      {"frames of an unsynchronised tag", FileType::kMpeg,
       hostile::unsynchronised_count(kMostItems) + audio,
       hostile::unsynchronised_count(kMostItems + 1) + audio, kTooManyItems},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Status within =
        internal::refuse_beyond_reader_bounds(row.type, testing::image_of(row.within));
    EXPECT_TRUE(within.ok()) << within.error();
    const Status past =
        internal::refuse_beyond_reader_bounds(row.type, testing::image_of(row.past));
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().rfind(row.refusal, 0), 0u) << past.error();
  }
}

// Every page edit on both routes of the save: refused with the bound, the file byte for byte as
// it was.
TEST(HostileFiles, TheSaveRefusesThemUntouched) {
  test_support::SkippedRows skipped;
  for (const hostile::Shape& shape : hostile::hostile_shapes()) {
    if (!beyond_reader_bounds(shape.refusal)) continue;
    SCOPED_TRACE(shape.name);
    testing::expect_refused_untouched(skipped, shape.name, shape.file_name,
                                      shape.make(fixture_bytes), *file_type_of(shape.file_name),
                                      std::string(shape.refusal));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// A WAV or AIFF file that a tool padded with zeros behind the end its RIFF or FORM size states:
// the chunk walk ends there, as the tag library's does, so its items are those of the container
// and every edit saves.
TEST(HostileFiles, ZerosBehindTheContainersEndAreNoItems) {
  test_support::SkippedRows skipped;
  for (const char* name : {"tagged.wav", "tagged.aiff"}) {
    for (const size_t zeros : {size_t{80 * 1024}, size_t{1024 * 1024}}) {
      const std::string row = std::string(name) + " and " + std::to_string(zeros) + " zeros";
      SCOPED_TRACE(row);
      const std::string bytes = hostile::with_trailing_zeros(fixture_bytes(name), zeros);
      const FileType type = *file_type_of(name);
      EXPECT_TRUE(internal::refuse_beyond_reader_bounds(type, testing::image_of(bytes)).ok());
      for (const testing::PageEdit& e : testing::page_edits()) {
        EXPECT_TRUE(
            testing::saved_on_both_routes(skipped, row + ", " + e.name, name, bytes, type, e.edit)
                .has_value())
            << e.name;
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// A read that fails at any point of an open, whether the walks before the tag library or the
// tag library itself meets it: the open fails with EIO, never reads as a file without tags.
TEST(HostileFiles, AFailedReadAnywhereFailsTheOpenWithItsErrno) {
  testing::TempDir dir;
  // A file of several blocks of the read cache: a cover of 300 KB inside its tag.
  const std::string covered =
      hostile::id3v2_tag(
          3, hostile::frame(3, "APIC",
                            std::string("\0image/png\0\3\0", 13) + std::string(300000, 'p')) +
                 hostile::frame(3, "TIT2", std::string("\0Covered", 8))) +
      hostile::mpeg_audio_of(fixture_bytes("tagged.mp3"));
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"a.mp3", fixture_bytes("tagged.mp3")},
      {"a.flac", fixture_bytes("tagged.flac")},
      {"a.m4a", fixture_bytes("tagged.m4a")},
      {"a.ogg", fixture_bytes("tagged.ogg")},
      {"a.wav", fixture_bytes("tagged.wav")},
      {"a.aiff", fixture_bytes("tagged.aiff")},
      {"covered.mp3", covered},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path path = dir.path() / row.name;
    put(path, row.bytes);
    fs::FaultInjectionEnv counting(fs::system_env());
    OpenOptions options;
    options.files = &counting;
    ASSERT_TRUE(TaggedFile::open(path, options).ok());
    const int reads = counting.count(fs::FsCall::kRead);
    ASSERT_GT(reads, 0);
    for (int n = 1; n <= reads; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
      fs::FaultInjectionEnv failing(fs::system_env());
      failing.fail_nth(fs::FsCall::kRead, n, EIO);
      options.files = &failing;
      const Result<TaggedFile> opened = TaggedFile::open(path, options);
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error_number(), EIO) << opened.error();
      fs::FaultInjectionEnv failing_scan(fs::system_env());
      failing_scan.fail_nth(fs::FsCall::kRead, n, EIO);
      const ScannedTags scanned = scan_track_tags(path, failing_scan);
      EXPECT_TRUE(scanned.read_again);
      EXPECT_EQ(scanned.failure, opened.error());
    }
  }
}

}  // namespace
}  // namespace hostile_files
}  // namespace vedided::tags
