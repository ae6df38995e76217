// A fragmented MP4 file (the moov first, then moof and mdat pairs, often a fragment index at the
// end) takes every page edit, a cover of 333 KB among them, on both routes: the fragment index
// (64- and 32-bit), every fragment's stated base offset and a segment index (behind the moov or
// before it) point at the same fragments as before, and FFmpeg seeking through the index plays
// what it played. Before, the tag library's save left every index entry pointing at no fragment,
// and FFmpeg seeking through it played nothing. A segment index whose range spans the moov, whose
// sizes no save could keep true, is refused with the file untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fragment_index.h"
#include "save_routes.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace fragment_index {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;

// The audio packets (their times and bytes) FFmpeg reads from `file` after seeking to `seconds`
// through the fragment index; nothing when it cannot open the file or seek.
std::optional<std::string> packets_after_seek(const stdfs::path& file, double seconds) {
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "use_mfra_for", "pts", 0);
  const int opened = avformat_open_input(&format, file.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return std::nullopt;
  std::optional<std::string> out;
  const auto at = static_cast<int64_t>(seconds * AV_TIME_BASE);
  // As a player opens it: the streams' parameters found first (without, a cover, a stream with no
  // fragments, takes the seek through the index elsewhere, whatever the offsets).
  const int audio = avformat_find_stream_info(format, nullptr) < 0
                        ? -1
                        : av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audio >= 0 && avformat_seek_file(format, -1, INT64_MIN, at, at, 0) >= 0) {
    out.emplace();
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index != audio) {  // a cover is a stream of its own
        av_packet_unref(packet);
        continue;
      }
      out->append(std::to_string(packet->pts) + ":");
      out->append(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return out;
}

const char* const kFragmentedFiles[] = {
    "ffmpeg_fragment_index.m4a",      // the index at the end, each fragment's base its moof
    "ffmpeg_fragment_offsets.m4a",    // the index, and every fragment stating its base offset
    "ffmpeg_fragment_sidx.m4a",       // a segment index behind the moov
    "fragment_index_32bit.m4a",       // the index in its 32-bit form
    "fragment_sidx_before_moov.m4a",  // a segment index before the moov
    "ffmpeg_fragmented.m4a",          // one fragment
};

TEST(FragmentIndex, EveryEditKeepsTheOffsetsOnTheirFragmentsAndSeekingPlaysTheSame) {
  std::vector<testing::PageEdit> edits = testing::page_edits();
  edits.push_back({"a cover of 333 KB", testing::png_cover_edit(333 * 1024)});
  test_support::SkippedRows skipped_rows;
  for (const char* name : kFragmentedFiles) {
    SCOPED_TRACE(name);
    const stdfs::path source = testing::fixture(std::string("m4a_tools/") + name);
    const std::string bytes = slurp(source);
    const testing::FragmentOffsets before = testing::fragment_offsets(bytes);
    ASSERT_GT(before.fragments, 0u);
    for (const long entry : before.index_entries) ASSERT_GE(entry, 0) << "the fixture's index";
    for (const testing::PageEdit& e : edits) {
      SCOPED_TRACE(e.name);
      const std::optional<std::string> saved = testing::saved_on_both_routes(
          skipped_rows, std::string(name) + ", " + e.name, "a.m4a", bytes, FileType::kMp4, e.edit);
      ASSERT_TRUE(saved);
      ASSERT_NE(saved->size(), bytes.size()) << "the tag kept its size: nothing moved";
      EXPECT_EQ(testing::fragment_offsets(*saved), before);
      testing::TempDir dir;
      const stdfs::path file = dir.path() / "a.m4a";
      test_support::put(file, *saved);
      for (const double seconds : {3.0, 4.5}) {
        SCOPED_TRACE("seeking to " + std::to_string(seconds) + " s");
        const std::optional<std::string> was = packets_after_seek(source, seconds);
        ASSERT_TRUE(was && !was->empty());
        EXPECT_TRUE(packets_after_seek(file, seconds) == was) << "other packets after the seek";
      }
    }
  }
  if (!skipped_rows.empty()) GTEST_SKIP() << skipped_rows.text();
}

// The segment index before the moov, its range made to start at the moov (its first reference
// holding the moov too): the moov's growth would leave its sizes untrue.
TEST(FragmentIndex, ASegmentIndexWhoseRangeSpansTheMoovIsRefusedUntouched) {
  std::string bytes = slurp(testing::fixture("m4a_tools/fragment_sidx_before_moov.m4a"));
  using testing::fragment_detail::be;
  const auto top = testing::fragment_detail::boxes(bytes, 0, bytes.size());
  ASSERT_EQ(top.at(1).name, "sidx");
  ASSERT_EQ(top.at(2).name, "moov");
  const testing::fragment_detail::Box& sidx = top[1];
  const bool wide = be(bytes, sidx.body, 1) == 1;
  const size_t first_at = sidx.body + 12 + (wide ? 8 : 4);
  const size_t width = wide ? 8 : 4;
  const uint64_t moov_size = top[2].end - top[2].start;
  ASSERT_EQ(be(bytes, first_at, width), moov_size);
  bytes.replace(first_at, width, std::string(width, '\0'));
  const size_t reference_at = first_at + width + 4;
  const uint64_t first_size = be(bytes, reference_at, 4) + moov_size;
  for (size_t i = 0; i < 4; ++i) {
    bytes[reference_at + i] = static_cast<char>((first_size >> (8 * (3 - i))) & 0xff);
  }
  test_support::SkippedRows skipped;
  testing::expect_refused_untouched(skipped, "a segment index spanning the moov", "a.m4a", bytes,
                                    FileType::kMp4, std::string(kAudioWouldChange));
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

}  // namespace
}  // namespace fragment_index
}  // namespace vedided::tags
