// The containers whose shapes the tag library misreads, each edited as the page edits it (a title,
// an artist and album, a cover) on both save routes: an Ogg stream that shares its pages with a
// second logical stream is refused with the file untouched, while streams chained one after
// another save with the later stream as it was; a cover on an Ogg FLAC stream replaces the front
// covers of its own PICTURE blocks too, and leaves every other block as it was; an MP4 file with
// an atom that claims more than its parent holds is refused before the tag library builds that
// claim in memory, while ordinary padding, before or after the item list, of either size form,
// saves with every other item kept.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "container_shapes.h"
#include "outside_readers.h"
#include "primary_pictures.h"
#include "save_routes.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace odd_containers {
namespace {

using test_support::slurp;
using testing::page_edits;
using testing::PageEdit;
namespace stdfs = std::filesystem;

using Items = std::map<std::string, std::vector<std::string>>;

// `items` without the keys an edit names (`keys`, in any letter case).
Items without(Items items, const std::vector<std::string>& keys) {
  for (auto it = items.begin(); it != items.end();) {
    const bool named = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return text::ascii_iequals(k, it->first);
    });
    it = named ? items.erase(it) : std::next(it);
  }
  return items;
}

// `bytes` and what each page edit saves of it on both routes (which must save the same bytes),
// as files of `dir` with the extension of `name`: the original first, then one per edit, in the
// order of page_edits(). Fewer when a save failed; when the route into the file cannot be taken
// here, `row` is noted in `skipped`.
std::vector<stdfs::path> saved_edits(const testing::TempDir& dir, const std::string& name,
                                     const std::string& bytes, FileType type,
                                     test_support::SkippedRows& skipped, std::string_view row) {
  const std::string extension = stdfs::path(name).extension().string();
  std::vector<stdfs::path> files{dir.path() / ("before" + extension)};
  test_support::put(files[0], bytes);
  for (const PageEdit& e : page_edits()) {
    SCOPED_TRACE(e.name);
    const std::optional<std::string> saved =
        testing::saved_on_both_routes(skipped, row, name, bytes, type, e.edit);
    if (!saved) break;
    files.push_back(dir.path() / (std::string(e.name) + extension));
    test_support::put(files.back(), *saved);
  }
  return files;
}

// The keys mutagen shows for what `edit` changes in a Vorbis comment.
std::vector<std::string> vorbis_keys(const PageEdit& e) {
  if (e.edit.front_cover()) return {"METADATA_BLOCK_PICTURE"};
  if (e.edit.changes().size() == 1) return {"TITLE"};
  return {"ARTIST", "ALBUM"};
}

// --- an Ogg stream sharing its pages with another ------------------------------------------------

struct SharedPages {
  const char* name;
  std::string bytes;
  bool as_the_format_lays_out = true;  // every stream's first page before any other page
};

std::vector<SharedPages> shared_pages() {
  const std::vector<std::string> opus =
      testing::ogg_pages_of(slurp(testing::fixture("tagged_opus.ogg")));
  auto other_page = [](uint32_t number, unsigned char flags) {
    return testing::ogg_packet_pages(0x5eed, number, flags, std::string("\x00other", 6)).front();
  };
  // A second stream from the first page group to the end: its head beside the first stream's,
  // a page among the audio pages, its last page last.
  std::vector<std::string> beside{opus[0], other_page(0, testing::kOggFirstPage)};
  beside.insert(beside.end(), opus.begin() + 1, opus.end() - 1);
  beside.push_back(other_page(1, 0));
  beside.push_back(opus.back());
  beside.push_back(other_page(2, testing::kOggLastPage));
  // A stray page of another stream among the audio pages: the tag library renumbers every page
  // up to the first one that ends a stream, that one too.
  std::vector<std::string> stray(opus.begin(), opus.end() - 1);
  stray.push_back(other_page(0, testing::kOggFirstPage | testing::kOggLastPage));
  stray.push_back(opus.back());
  return {
      {"Speex beside a stream of an unknown codec", testing::speex_beside_unknown_stream()},
      {"Opus with a second stream beside it to the end", testing::joined(beside)},
      {"a stray page of another stream among the audio pages", testing::joined(stray), false},
  };
}

TEST(OddContainers, TheFixturesAreValidOggFiles) {
  test_support::SkippedRows skipped;
  for (const SharedPages& shape : shared_pages()) {
    if (!shape.as_the_format_lays_out) continue;
    SCOPED_TRACE(shape.name);
    testing::TempDir dir;
    const stdfs::path file = dir.path() / "a.ogg";
    test_support::put(file, shape.bytes);
    // Other readers take the multiplexed file as two streams, each ended.
    const auto complaints = testing::ogginfo_complaints(file);
    if (const std::string* said = complaints.checked(skipped, shape.name)) {
      EXPECT_EQ(*said, "");
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(OddContainers, AnOggStreamSharingItsPagesWithAnotherIsRefusedUntouched) {
  test_support::SkippedRows skipped;
  for (const SharedPages& shape : shared_pages()) {
    SCOPED_TRACE(shape.name);
    // The type the page's extension gives: the save finds the stream's codec itself.
    testing::expect_refused_untouched(skipped, shape.name, "a.ogg", shape.bytes,
                                      FileType::kOggVorbis, std::string(kOggStreamsInterleaved));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(OddContainers, ChainedOggStreamsSaveWithTheLaterStreamAsItWas) {
  const std::string chained = testing::chained_vorbis();
  const std::string later = chained.substr(slurp(testing::fixture("tagged.ogg")).size());
  testing::TempDir dir;
  test_support::SkippedRows skipped;
  const char* row = "chained Vorbis streams";
  const std::vector<stdfs::path> files =
      saved_edits(dir, "a.ogg", chained, FileType::kOggVorbis, skipped, row);
  const std::vector<PageEdit> edits = page_edits();
  ASSERT_EQ(files.size(), 1 + edits.size());
  const auto items = testing::mutagen_items(files);
  const testing::MutagenItems* items_before = items[0].checked(skipped, row);
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    const stdfs::path& file = files[i + 1];
    const std::string after = slurp(file);
    ASSERT_GE(after.size(), later.size());
    EXPECT_TRUE(after.substr(after.size() - later.size()) == later) << "the later stream changed";
    if (edits[i].edit.changes().size() == 1) {
      EXPECT_EQ(read_track_tags(file).title, "New title");
    }
    const auto complaints = testing::ogginfo_complaints(file);
    if (const std::string* said = complaints.checked(skipped, row)) {
      EXPECT_EQ(*said, "");
    }
    const testing::MutagenItems* items_after = items[i + 1].checked(skipped, row);
    if (items_before && items_after) {
      EXPECT_EQ(without(*items_after, vorbis_keys(edits[i])),
                without(*items_before, vorbis_keys(edits[i])));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- an Ogg FLAC stream's PICTURE blocks ---------------------------------------------------------

constexpr uint32_t kBackCover = 4;

struct PictureBlocks {
  const char* name;
  std::vector<std::pair<uint32_t, std::string>> pictures;
};

std::vector<PictureBlocks> picture_blocks() {
  const std::string front = testing::cover_bytes(3000), back = testing::cover_bytes(700);
  const std::string other_front = testing::cover_bytes(1500);
  return {
      {"a front cover block", {{kFrontCover, front}}},
      {"a back cover block, then a front cover block", {{kBackCover, back}, {kFrontCover, front}}},
      {"two front cover blocks", {{kFrontCover, front}, {kFrontCover, other_front}}},
      {"a back cover block alone", {{kBackCover, back}}},
  };
}

uint32_t picture_type(const std::string& block) { return testing::be32_of(block, 4); }
bool is_picture(const std::string& block) {
  return (static_cast<unsigned char>(block[0]) & 0x7f) == 6;
}

TEST(OddContainers, ACoverReplacesTheFrontCoversOfAnOggFlacStreamsPictureBlocks) {
  const std::vector<PageEdit> edits = page_edits();
  test_support::SkippedRows skipped;
  for (const PictureBlocks& shape : picture_blocks()) {
    SCOPED_TRACE(shape.name);
    const std::string bytes = testing::ogg_flac_with_pictures(shape.pictures);
    const std::vector<std::string> blocks = testing::ogg_flac_blocks(bytes);
    ASSERT_EQ(blocks.size(), 1 + shape.pictures.size());
    testing::TempDir dir;
    const std::vector<stdfs::path> files =
        saved_edits(dir, "a.oga", bytes, FileType::kOggFlac, skipped, shape.name);
    ASSERT_EQ(files.size(), 1 + edits.size());
    const auto items = testing::mutagen_items(files);
    const testing::MutagenItems* items_before = items[0].checked(skipped, shape.name);
    for (size_t e = 0; e < edits.size(); ++e) {
      SCOPED_TRACE(edits[e].name);
      const TagEdit& edit = edits[e].edit;
      const stdfs::path& file = files[e + 1];
      const std::vector<std::string> now = testing::ogg_flac_blocks(slurp(file));
      // The stream keeps its number of header packets; every block but the comment is as it was,
      // except that a cover leaves no front cover among them.
      ASSERT_EQ(now.size(), blocks.size());
      for (size_t i = 1; i < blocks.size(); ++i) {
        if (edit.front_cover() && is_picture(blocks[i]) &&
            picture_type(blocks[i]) == static_cast<uint32_t>(kFrontCover)) {
          EXPECT_FALSE(is_picture(now[i])) << "block " << i << " still a picture";
          EXPECT_EQ(now[i].size(), 4u) << "block " << i << " not an empty padding block";
        } else {
          EXPECT_TRUE(now[i] == blocks[i]) << "block " << i << " changed";
        }
      }
      ASSERT_TRUE(TaggedFile::open(file).ok());
      const std::vector<Picture> pictures = testing::primary_pictures(file);
      if (edit.front_cover()) {
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].data, edit.front_cover()->data);
      } else {
        EXPECT_TRUE(pictures.empty());
      }
      const auto flac_says = testing::flac_complaints(file);
      if (const std::string* said = flac_says.checked(skipped, shape.name)) {
        EXPECT_EQ(*said, "");
      }
      const auto ogginfo_says = testing::ogginfo_complaints(file);
      if (const std::string* said = ogginfo_says.checked(skipped, shape.name)) {
        EXPECT_EQ(*said, "");
      }
      const testing::MutagenItems* items_after = items[e + 1].checked(skipped, shape.name);
      if (items_before && items_after) {
        EXPECT_EQ(without(*items_after, vorbis_keys(edits[e])),
                  without(*items_before, vorbis_keys(edits[e])));
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- MP4 atoms that do not nest ------------------------------------------------------------------

struct AtomShape {
  const char* name;
  std::string bytes;
};

// The 64-bit size form of an atom: size 1, the name, then the size in 8 bytes.
std::string long_padding(uint64_t stated, size_t length) {
  return testing::be32_bytes(1) + "free" +
         testing::be32_bytes(static_cast<uint32_t>(stated >> 32)) +
         testing::be32_bytes(static_cast<uint32_t>(stated)) + std::string(length - 16, '\0');
}

std::vector<AtomShape> atoms_that_do_not_nest() {
  using testing::m4a_with;
  using testing::mp4_padding;
  const std::string after_moov = testing::mp4_atom("free", std::string(64, '\0'));
  return {
      {"padding after the ilst whose size's high byte is flipped",
       m4a_with("", mp4_padding(0x80000408, 1032))},
      {"padding after the ilst claiming 16 MB", m4a_with("", mp4_padding(0x01000408, 1032))},
      {"padding in the 64-bit form claiming 4 GB",
       m4a_with("", long_padding(uint64_t{1} << 32, 1032))},
      {"padding of size 0 (to the end of the file) with an atom after moov",
       m4a_with("", mp4_padding(0, 1032)) + after_moov},
      {"padding whose size is smaller than its head", m4a_with("", mp4_padding(3, 1032))},
      {"an item claiming more than its ilst",
       m4a_with(testing::be32_bytes(0x00100000) + "\251cmt" + testing::mp4_data(1, "a comment"))},
  };
}

std::vector<AtomShape> atoms_that_nest() {
  using testing::m4a_with;
  using testing::mp4_padding;
  const std::string after_moov = testing::mp4_atom("free", std::string(64, '\0'));
  return {
      {"padding after the ilst", m4a_with("")},
      {"no padding", m4a_with("", std::string())},
      {"padding before the ilst", m4a_with("", std::string(), mp4_padding(64, 64))},
      {"padding in the 64-bit form", m4a_with("", long_padding(1032, 1032))},
      {"padding of size 0 that ends with the file", m4a_with("", mp4_padding(0, 1032))},
      {"an atom after moov", m4a_with("") + after_moov},
  };
}

TEST(OddContainers, AnMp4AtomClaimingMoreThanItsParentIsRefusedUntouched) {
  test_support::SkippedRows skipped;
  for (const AtomShape& shape : atoms_that_do_not_nest()) {
    SCOPED_TRACE(shape.name);
    testing::expect_refused_untouched(skipped, shape.name, "a.m4a", shape.bytes, FileType::kMp4,
                                      std::string(kAtomsDoNotNest) + ": ");
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(OddContainers, Mp4FilesWhoseAtomsNestSaveWithEveryOtherItem) {
  const std::vector<PageEdit> edits = page_edits();
  test_support::SkippedRows skipped;
  // Every shape holds the committed M4A's items: what mutagen reads of each saved file is held
  // against what it reads of that M4A (it reads no file with a zero-length atom below the top
  // level, as one shape has before its save).
  const auto committed = testing::mutagen_items(testing::fixture("tagged.m4a"));
  const testing::MutagenItems* items_before = committed.checked(skipped, "the committed M4A");
  for (const AtomShape& shape : atoms_that_nest()) {
    SCOPED_TRACE(shape.name);
    testing::TempDir dir;
    const std::vector<stdfs::path> files =
        saved_edits(dir, "a.m4a", shape.bytes, FileType::kMp4, skipped, shape.name);
    ASSERT_EQ(files.size(), 1 + edits.size());
    const auto items = testing::mutagen_items(std::vector(files.begin() + 1, files.end()));
    for (size_t e = 0; e < edits.size(); ++e) {
      SCOPED_TRACE(edits[e].name);
      const std::vector<std::string> named =
          edits[e].edit.front_cover() ? std::vector<std::string>{"covr"}
          : edits[e].edit.changes().size() == 1
              ? std::vector<std::string>{"\u00a9nam"}
              : std::vector<std::string>{"\u00a9ART", "\u00a9alb"};
      const testing::MutagenItems* items_after = items[e].checked(skipped, shape.name);
      if (items_before && items_after) {
        EXPECT_EQ(without(*items_after, named), without(*items_before, named));
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// The refusal comes before the tag library builds the claimed padding: under an address-space
// limit far below the claim, the save answers instead of failing to allocate it.
TEST(OddContainers, ALyingPaddingAtomIsRefusedWithoutBuildingItsClaim) {
  const std::string bytes = testing::m4a_with("", testing::mp4_padding(0x80000408, 1032));
  testing::TempDir dir;
  const stdfs::path track = dir.path() / "a.m4a";
  test_support::put(track, bytes);
  const std::string skipped = test_support::in_child(
      [] {
        // The process's mappings now, and 512 MiB more: a quarter of what the claim would take.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        if (pages == 0) return std::string("no /proc/self/statm");
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t{512} << 20);
        const rlimit lowered{limit, limit};
        return ::setrlimit(RLIMIT_AS, &lowered) == 0 ? std::string() : std::string("setrlimit");
      },
      [&] {
        const Status saved = save_tag_to_file(testing::title_edit("New title"), FileType::kMp4,
                                              dir.path(), track, taglib_tag_writer());
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), "save tag failed: " + std::string(kAtomsDoNotNest) + ": free");
      });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_TRUE(slurp(track) == bytes);
}

}  // namespace
}  // namespace odd_containers
}  // namespace vedided::tags
