// An MP4 file's items are judged in the width they are stored in: M4A files as common tools make
// them (FFmpeg's muxer with its metadata, chapters, a cover, fragments, ALAC; mutagen with every
// common atom, covers and freeform items, with its padding, without, over chapters) take every page
// edit on both routes with every other item reading back the same to mutagen and FFmpeg; the same
// values stored in other widths or forms (a number of another width, a text ending in NULs, a
// track pair of another length, an ID3v1 genre number, a locale, a podcast URL as UTF-8) save
// the same way; values the tag library would rewrite into something else (a 2-byte stik, a
// 4-byte tmpo, a text cut at a NUL, mixed freeform types, unknown items of numbers or bytes) are
// refused with the file untouched, where the save replied success before.
#include "tags/internal/items/mp4_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "container_shapes.h"
#include "outside_readers.h"
#include "save_routes.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace mp4_items {
namespace {

using test_support::slurp;
using testing::be32_bytes;
using testing::m4a_with;
using testing::mp4_atom;
using testing::mp4_data;
using testing::mp4_freeform;
namespace stdfs = std::filesystem;

using Items = std::map<std::string, std::vector<std::string>>;

constexpr uint32_t kImplicit = 0, kUtf8 = 1, kUtf16 = 2, kGif = 12, kJpeg = 13, kPng = 14,
                   kBmp = 27, kInteger = 21;
const std::string kJpegBytes = "\xff\xd8\xff\xe0" + std::string(40, 'j') + "\xff\xd9";
const std::string kPngBytes = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');

// What an edit names, as mutagen keys the items and FFmpeg the container's metadata.
struct Named {
  std::vector<std::string> mutagen;
  std::vector<std::string> ffmpeg;
};

Named named_by(const testing::PageEdit& e) {
  if (e.edit.front_cover()) return {{"covr"}, {}};
  if (e.edit.changes().size() == 1) return {{"\u00a9nam"}, {"tag:title"}};
  return {{"\u00a9ART", "\u00a9alb"}, {"tag:artist", "tag:album"}};
}

Items without(Items items, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) items.erase(k);
  return items;
}

// Saves `bytes` with every page edit on both routes (which must save the same bytes) and holds
// every item the edit does not name against what mutagen and FFmpeg read before, but for those
// `apart` names (which the caller holds against what it expects). What cannot run here (the route
// into the file, a reader that is not installed) is noted as `row` in `skipped`. `saved`, when
// given, receives the old file's bytes and the saved files', in the order of the page edits.
void expect_saved_with_every_other_item(test_support::SkippedRows& skipped, std::string_view row,
                                        const std::string& bytes, const Named& apart = {},
                                        std::vector<std::string>* saved = nullptr) {
  testing::TempDir dir;
  std::vector<stdfs::path> files{dir.path() / "before.m4a"};
  test_support::put(files[0], bytes);
  const std::vector<testing::PageEdit> edits = testing::page_edits();
  for (const testing::PageEdit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::optional<std::string> saved =
        testing::saved_on_both_routes(skipped, row, "a.m4a", bytes, FileType::kMp4, e.edit);
    ASSERT_TRUE(saved);
    files.push_back(dir.path() / (std::string(e.name) + ".m4a"));
    test_support::put(files.back(), *saved);
    if (e.edit.changes().size() == 1) {
      EXPECT_EQ(read_track_tags(files.back()).title, "New title");
    }
  }
  const auto items = testing::mutagen_items(files);
  const auto tags = testing::ffprobe_container_tags(files[0]);
  const Items* items_before = items[0].checked(skipped, row);
  const std::vector<std::string>* tags_before = tags.checked(skipped, row);
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    Named named = named_by(edits[i]);
    named.mutagen.insert(named.mutagen.end(), apart.mutagen.begin(), apart.mutagen.end());
    named.ffmpeg.insert(named.ffmpeg.end(), apart.ffmpeg.begin(), apart.ffmpeg.end());
    const Items* items_after = items[i + 1].checked(skipped, row);
    if (items_before && items_after) {
      EXPECT_EQ(without(*items_after, named.mutagen), without(*items_before, named.mutagen));
    }
    const auto tags_now = testing::ffprobe_container_tags(files[i + 1]);
    const std::vector<std::string>* tags_after = tags_now.checked(skipped, row);
    if (tags_before && tags_after) {
      EXPECT_EQ(testing::without_container_keys(*tags_after, named.ffmpeg),
                testing::without_container_keys(*tags_before, named.ffmpeg));
    }
  }
  if (saved != nullptr) {
    for (const stdfs::path& f : files) saved->push_back(slurp(f));
  }
}

// `saved` (as expect_saved_with_every_other_item gives it) as files of `dir`, in order.
std::vector<stdfs::path> put_all(const testing::TempDir& dir,
                                 const std::vector<std::string>& saved) {
  std::vector<stdfs::path> files;
  for (size_t i = 0; i < saved.size(); ++i) {
    files.push_back(dir.path() / (std::to_string(i) + ".m4a"));
    test_support::put(files.back(), saved[i]);
  }
  return files;
}

TEST(Mp4Items, FilesOfCommonToolsTakeEveryEditWithEveryOtherItem) {
  test_support::SkippedRows skipped;
  for (const char* name :
       {"ffmpeg_tags.m4a", "ffmpeg_chapters.m4a", "ffmpeg_cover.m4a", "ffmpeg_fragmented.m4a",
        "ffmpeg_alac.m4a", "mutagen_every_atom.m4a", "mutagen_no_padding.m4a",
        "mutagen_over_chapters.m4a",
        // Fragmented, with the fragment index (fragment_index_test.cpp).
        "ffmpeg_fragment_index.m4a", "ffmpeg_fragment_offsets.m4a", "ffmpeg_fragment_sidx.m4a",
        "fragment_index_32bit.m4a", "fragment_sidx_before_moov.m4a",
        // A CD rip's online disc id: a freeform name holding a colon, which the
        // tag library writes under no key of its own.
        "itunes_cddb_ufid.m4a"}) {
    SCOPED_TRACE(name);
    expect_saved_with_every_other_item(skipped, name,
                                       slurp(testing::fixture(std::string("m4a_tools/") + name)));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Two items the decoder library shows under one key (\251too and \251enc as "encoder"): the save
// keeps both as stored, though the tag library's order of them makes FFmpeg show the other one.
TEST(Mp4Items, AnEncoderBesideTheToolKeepsBothThoughFFmpegShowsTheOther) {
  test_support::SkippedRows skipped;
  const std::string row = "itunes_encoder_and_tool.m4a";
  std::vector<std::string> saved;
  expect_saved_with_every_other_item(skipped, row, slurp(testing::fixture("m4a_tools/" + row)),
                                     {{}, {"tag:encoder"}}, &saved);
  ASSERT_EQ(saved.size(), testing::page_edits().size() + 1);
  testing::TempDir dir;
  const std::vector<stdfs::path> files = put_all(dir, saved);
  const auto items = testing::mutagen_items(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    if (const Items* read = items[i].checked(skipped, row)) {
      EXPECT_EQ(read->at("\u00a9too"), std::vector<std::string>{"str iTunes 10.7"});
      EXPECT_EQ(read->at("\u00a9enc"), std::vector<std::string>{"str iTunes encoder"});
    }
    const auto shown = testing::ffprobe_container_tags(files[i]);
    if (const std::vector<std::string>* tags = shown.checked(skipped, row)) {
      EXPECT_EQ(std::count(tags->begin(), tags->end(), "format|tag:encoder=iTunes 10.7") +
                    std::count(tags->begin(), tags->end(), "format|tag:encoder=iTunes encoder"),
                1);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Sound Check's value with bytes behind its NUL: the numbers up to the NUL are kept (the tag
// library writes them alone), as FFmpeg and every player of the value read it.
TEST(Mp4Items, ASoundCheckValueKeepsItsNumbersUpToItsNul) {
  test_support::SkippedRows skipped;
  const std::string row = "itunes_norm_after_nul.m4a";
  const std::string key = "----:com.apple.iTunes:iTunNORM";
  std::vector<std::string> saved;
  expect_saved_with_every_other_item(skipped, row, slurp(testing::fixture("m4a_tools/" + row)),
                                     {{key}, {}}, &saved);
  ASSERT_EQ(saved.size(), testing::page_edits().size() + 1);
  testing::TempDir dir;
  const std::vector<stdfs::path> files = put_all(dir, saved);
  const auto items = testing::mutagen_items(files);
  const std::string numbers = " 00000E4C 00000E4C 0000A7A6 0000A7A6";
  if (const Items* before = items[0].checked(skipped, row)) {
    ASSERT_EQ(before->at(key).size(), 1u);
    EXPECT_EQ(before->at(key)[0].rfind("str " + numbers + std::string(1, '\0'), 0), 0u)
        << "the fixture holds bytes behind the NUL";
  }
  for (size_t i = 1; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    if (const Items* after = items[i].checked(skipped, row)) {
      EXPECT_EQ(after->at(key), std::vector<std::string>{"str " + numbers});
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

struct Shape {
  const char* name;
  std::string items;                   // appended to the committed M4A's ilst
  std::vector<std::string> dropped{};  // the committed M4A's items left out
};

std::string utf16be(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

std::vector<Shape> same_values_in_other_forms() {
  const std::string itunes = "com.apple.iTunes";
  return {
      {"a stik in 1 byte", mp4_atom("stik", mp4_data(kInteger, "\x01"))},
      {"a tmpo in 1 byte", mp4_atom("tmpo", mp4_data(kInteger, "\x78"))},
      {"a plID in 4 bytes", mp4_atom("plID", mp4_data(kInteger, be32_bytes(7)))},
      {"an sfID in 2 bytes", mp4_atom("sfID", mp4_data(kInteger, "\x01\x02"))},
      {"a disc pair in 8 bytes",
       mp4_atom("disk", mp4_data(kImplicit, std::string("\0\0\0\1\0\2\0\0", 8)))},
      {"an ID3v1 genre number",
       mp4_atom("gnre", mp4_data(kImplicit, std::string("\0\x12", 2))),
       {"\251gen"}},
      {"a comment ending in a NUL",
       mp4_atom("\251cmt", mp4_data(kUtf8, std::string("comment\0", 8)))},
      {"a freeform text ending in a NUL",
       mp4_freeform(itunes, "X", mp4_data(kUtf8, std::string("abcd\0", 5)))},
      {"a freeform text with a locale", mp4_freeform(itunes, "X", mp4_data(kUtf8, "v", 0x656e))},
      {"a podcast URL stored as UTF-8", mp4_atom("purl", mp4_data(kUtf8, "http://example.com/p"))},
      {"an item of a name no reader knows holding text",
       mp4_atom("xid ", mp4_data(kUtf8, "label:isrc:X"))},
      {"covers in GIF and BMP", mp4_atom("covr", mp4_data(kGif, "GIF89a" + std::string(30, 'g')) +
                                                     mp4_data(kBmp, "BM" + std::string(30, 'b')))},
      {"a comment of two values",
       mp4_atom("\251cmt", mp4_data(kUtf8, "c1") + mp4_data(kUtf8, "c2"))},
      {"an ID3v1 genre number of data type 18",
       mp4_atom("gnre", mp4_data(18, std::string("\0\x12", 2))),
       {"\251gen"}},
      {"a cover with a name behind its picture",
       mp4_atom("covr", mp4_data(kJpeg, kJpegBytes) +
                            mp4_atom("name", std::string(4, '\0') + "cover.jpg"))},
      {"a cover with a name of no version behind its pictures",
       mp4_atom("covr", mp4_data(kJpeg, kJpegBytes) + mp4_data(kPng, kPngBytes) +
                            mp4_atom("name", "cover.jpg"))},
  };
}

std::vector<Shape> values_the_tag_library_rewrites() {
  const std::string itunes = "com.apple.iTunes";
  return {
      {"a stik in 2 bytes (1 read as 0)",
       mp4_atom("stik", mp4_data(kInteger, std::string("\0\1", 2)))},
      {"a tmpo in 4 bytes (99999 read as 1)",
       mp4_atom("tmpo", mp4_data(kInteger, be32_bytes(99999)))},
      {"a tmpo in 4 bytes (120 read as 0)", mp4_atom("tmpo", mp4_data(kInteger, be32_bytes(120)))},
      {"a cpil in 2 bytes", mp4_atom("cpil", mp4_data(kInteger, std::string("\0\1", 2)))},
      {"an rtng in 2 bytes", mp4_atom("rtng", mp4_data(kInteger, std::string("\0\4", 2)))},
      {"an sfID in 8 bytes",
       mp4_atom("sfID", mp4_data(kInteger, be32_bytes(0) + be32_bytes(143441)))},
      {"a comment with a NUL inside", mp4_atom("\251cmt", mp4_data(kUtf8, std::string("a\0b", 3)))},
      {"a freeform text with a NUL inside",
       mp4_freeform(itunes, "X", mp4_data(kUtf8, std::string("ab\0cd", 5)))},
      {"a comment in UTF-16", mp4_atom("\251cmt", mp4_data(kUtf16, utf16be("wide")))},
      {"a freeform item of a text and bytes",
       mp4_freeform(itunes, "X",
                    mp4_data(kUtf8, "text") + mp4_data(kImplicit, std::string("\0\xff", 2)))},
      {"an item of a name no reader knows holding bytes",
       mp4_atom("zzzz", mp4_data(kImplicit, "\x01\x02\x03"))},
      {"an item of a name no reader knows holding a number",
       mp4_atom("zzzz", mp4_data(kInteger, "\x05"))},
      {"an ID3v1 genre number beside the same genre as text",
       mp4_atom("\251gen", mp4_data(kUtf8, "Rock")) +
           mp4_atom("gnre", mp4_data(kImplicit, std::string("\0\x12", 2))),
       {"\251gen"}},
      {"an ID3v1 genre number beside another genre as text",
       mp4_atom("gnre", mp4_data(kImplicit, std::string("\0\x12", 2)))},
      {"two items of one name",
       mp4_atom("\251wrt", mp4_data(kUtf8, "W1")) + mp4_atom("\251wrt", mp4_data(kUtf8, "W2"))},
      {"a track pair with more than its two numbers",
       mp4_atom("trkn", mp4_data(kImplicit, std::string("\0\0\0\3\0\x0c\0\1", 8)))},
  };
}

TEST(Mp4Items, TheSameValuesInOtherFormsSaveWithEveryOtherItem) {
  test_support::SkippedRows skipped;
  for (const Shape& shape : same_values_in_other_forms()) {
    SCOPED_TRACE(shape.name);
    expect_saved_with_every_other_item(skipped, shape.name,
                                       m4a_with(shape.items, std::nullopt, "", shape.dropped));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// A cover's name atom before a picture: the tag library stops reading the cover there, and would
// drop every picture behind it. Refused untouched, but by the cover edit, which replaces them.
TEST(Mp4Items, ACoverWhoseNameComesBeforeAPictureIsRefusedUntouchedButByTheCoverEdit) {
  const std::string name = mp4_atom("name", std::string(4, '\0') + "cover.jpg");
  test_support::SkippedRows skipped;
  for (const auto& [shape, covr] :
       {std::pair{"before its picture", mp4_atom("covr", name + mp4_data(kJpeg, kJpegBytes))},
        std::pair{"between its pictures", mp4_atom("covr", mp4_data(kJpeg, kJpegBytes) + name +
                                                               mp4_data(kPng, kPngBytes))}}) {
    const std::string bytes = m4a_with(covr);
    for (const testing::PageEdit& e : testing::page_edits()) {
      for (const bool into : {false, testing::kIntoTheFile}) {
        const std::string row =
            std::string(shape) + ", " + e.name + (into ? ", into the file" : "");
        SCOPED_TRACE(row);
        const bool cover = e.edit.front_cover().has_value();
        skipped.note(row, testing::save_on_route(
                              into, "a.m4a", bytes, FileType::kMp4, e.edit,
                              [&](const Status& saved, const stdfs::path& track) {
                                if (cover) {
                                  EXPECT_TRUE(saved.ok()) << saved.error();
                                  return;
                                }
                                EXPECT_EQ(saved.error(),
                                          "save tag failed: " + std::string(kItemsWouldBeLost));
                                EXPECT_TRUE(slurp(track) == bytes) << "the refused file changed";
                              }));
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(Mp4Items, ValuesTheTagLibraryWouldRewriteAreRefusedUntouched) {
  test_support::SkippedRows skipped;
  for (const Shape& shape : values_the_tag_library_rewrites()) {
    SCOPED_TRACE(shape.name);
    testing::expect_refused_untouched(skipped, shape.name, "a.m4a",
                                      m4a_with(shape.items, std::nullopt, "", shape.dropped),
                                      FileType::kMp4, std::string(kItemsWouldBeLost));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// The reader alone: what an edit names is left out, so that the value it writes is not held
// against the old one; a genre number is the genre it names.
TEST(Mp4Items, TheReaderLeavesOutWhatTheEditNames) {
  const std::string bytes =
      m4a_with(mp4_atom("gnre", mp4_data(kImplicit, std::string("\0\x12", 2))) +
                   mp4_atom("tmpo", mp4_data(kInteger, std::string("\0\x78", 2))) +
                   mp4_atom("covr", mp4_data(13, "\xff\xd8\xff\xd9")),
               std::nullopt, "", {"\251gen"});
  auto read = [&](const internal::NamedItems& named) {
    auto items = internal::mp4_items_as_stored(testing::image_of(bytes), FileType::kMp4, named);
    EXPECT_TRUE(items.ok());
    std::vector<std::pair<std::string, std::string>> out;
    if (items.ok() && *items) out = **items;
    return out;
  };
  auto keys = [](const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.first);
    return out;
  };
  const auto all = read({});
  EXPECT_NE(
      std::find(all.begin(), all.end(),
                std::pair<std::string, std::string>("\251gen", std::string("text:Rock") + '\0')),
      all.end());
  EXPECT_NE(
      std::find(all.begin(), all.end(),
                std::pair<std::string, std::string>("tmpo", std::string("number:120") + '\0')),
      all.end());
  internal::NamedItems genre;
  genre.keys.push_back(ItemKey::kGenre);
  const auto without_genre = keys(read(genre));
  EXPECT_EQ(std::count(without_genre.begin(), without_genre.end(), "\251gen"), 0);
  EXPECT_EQ(std::count(without_genre.begin(), without_genre.end(), "gnre"), 0);
  internal::NamedItems cover;
  cover.front_cover = true;
  const auto all_keys = keys(all), without_cover = keys(read(cover));
  EXPECT_EQ(std::count(all_keys.begin(), all_keys.end(), "covr"), 1);
  EXPECT_EQ(std::count(without_cover.begin(), without_cover.end(), "covr"), 0);
  // Not an MP4 file: nothing to say.
  auto other = internal::mp4_items_as_stored(testing::image_of(bytes), FileType::kFlac, {});
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value());
}

}  // namespace
}  // namespace mp4_items
}  // namespace vedided::tags
