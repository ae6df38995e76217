// An RF64 WAV file stays one after every save, on each road: its 32-bit RIFF size stays
// 0xFFFFFFFF and its ds64 chunk holds the new length, while its samples stay as they were.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace rf64 {
namespace {

using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

uint64_t le(const std::string& bytes, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The file's head says what an RF64 file says: the 32-bit size unknown, the true one in ds64.
void expect_true_rf64_head(const std::string& bytes) {
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RF64");
  EXPECT_EQ(le(bytes, 4, 4), UINT32_MAX);
  EXPECT_EQ(bytes.substr(12, 4), "ds64");
  EXPECT_EQ(le(bytes, 20, 8), bytes.size() - 8);
}

TEST(Rf64Wav, EveryEditKeepsItsHeaderTrueOnEachRoad) {
  const std::string samples = testing::chunk_body("tagged.wav", "data", testing::kRiffSizes);
  // A growing title, then one of the same length (which fits the tag the first one wrote), then
  // a cover: a new file, a change in place, and a new file again.
  const TagEdit cover = testing::png_cover_edit(3004);
  const TagEdit edits[] = {testing::title_edit("A title"), testing::title_edit("B title"), cover};
  test_support::SkippedRows skipped;
  for (const bool into_file : {false, true}) {
    SCOPED_TRACE(into_file ? "into the file" : "whole file");
    TempDir dir;
    const stdfs::path folder = dir.path() / "lib";
    const stdfs::path track = folder / "a.wav";
    put(track, testing::rf64_wav());
    auto run = [&] {
      for (const TagEdit& edit : edits) {
        const Status s = save_tag_to_file(edit, FileType::kWav, folder, track, taglib_tag_writer());
        ASSERT_TRUE(s.ok()) << s.error();
        const std::string bytes = slurp(track);
        expect_true_rf64_head(bytes);
        EXPECT_NE(bytes.find(samples), std::string::npos) << "the samples changed";
      }
      EXPECT_EQ(read_track_tags(track).title, "B title");
    };
    if (!into_file) {
      run();
      continue;
    }
    skipped.note("into the file", testing::with_folder_refusing_new_files(dir.path(), folder, run));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

}  // namespace
}  // namespace rf64
}  // namespace vedided::tags
