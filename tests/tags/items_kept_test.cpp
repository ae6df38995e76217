// A save keeps every item of the tag that its edit does not name, as readers other than the tag
// library see the file, or it is refused and the file stays as it was: never success with an
// item lost. Each odd shape of tag_shapes.h is kept or refused, on the whole-file road and on the
// road into the file, for a title edit that grows the tag or fits it, an artist and album edit and
// a cover; its well-formed twin takes every edit and keeps every other item.
#include "tags/internal/items/items_kept.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "primary_pictures.h"
#include "tag_fixture.h"
#include "tag_shapes.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace kept_items {
namespace {

using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

struct NamedEdit {
  const char* name;
  TagEdit edit;
};

std::vector<NamedEdit> edits() {
  TagEdit fitting = testing::title_edit("Tiler");  // as long as "Title": the tag keeps its size
  TagEdit growing = testing::title_edit(std::string(3000, 'G'));
  TagEdit artist_album;
  artist_album.insert_text(ItemKey::kTrackArtist, "New artist");
  artist_album.insert_text(ItemKey::kAlbumTitle, "New album");
  const TagEdit cover = testing::png_cover_edit(2004);
  return {{"a fitting title", fitting},
          {"a growing title", growing},
          {"artist and album", artist_album},
          {"a cover", cover}};
}

// What the tag reader gives of the primary tag: its items and pictures.
struct Read {
  std::vector<TagItem> items;
  std::vector<Picture> pictures;
};

std::vector<TagContents> all_tags(const stdfs::path& file) {
  Result<TaggedFile> opened = TaggedFile::open(file);
  EXPECT_TRUE(opened.ok()) << opened.error();
  return opened.ok() ? opened->tags() : std::vector<TagContents>{};
}

Read read_primary(const stdfs::path& file) {
  Result<TaggedFile> opened = TaggedFile::open(file);
  EXPECT_TRUE(opened.ok()) << opened.error();
  if (!opened.ok()) return {};
  std::vector<TagContents> tags = opened->tags();
  Read out;
  if (!tags.empty()) out.items = tags.front().items;
  out.pictures = testing::primary_pictures(file);
  return out;
}

// The text items, sorted: the other items are raw frames, whose stored form the version the tag
// is written in changes (pictures are compared apart).
std::vector<std::pair<std::string, std::string>> texts_of(const std::vector<TagItem>& items,
                                                          const std::vector<std::string>& leave) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TagItem& item : items) {
    if (item.is_text && std::find(leave.begin(), leave.end(), item.key) == leave.end()) {
      out.emplace_back(item.key, item.value);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool same(const Read& a, const Read& b) {
  return texts_of(a.items, {}) == texts_of(b.items, {}) && a.pictures == b.pictures;
}

// Whether the odd shape keeps its items under `edit`: the tag library is shown where the frames
// behind a v2.3 extended header start, so they are all read and kept; frames without a byte-order
// mark are lost unless the edit replaces them (the artist and album); the other shapes are refused.
bool kept(const testing::TagShape& shape, const std::string& edit) {
  const std::string name = shape.name;
  if (name == "an extended header") return true;
  return name == "UTF-16 text without a byte-order mark" && edit == "artist and album";
}

// Saves `bytes` as `file_name` in a folder of its own, on the whole-file road.
Read saved_read(const std::string& file_name, FileType type, const std::string& bytes,
                const TagEdit& edit) {
  TempDir dir;
  const stdfs::path track = dir.path() / file_name;
  put(track, bytes);
  const Status s = save_tag_to_file(edit, type, dir.path(), track, taglib_tag_writer());
  EXPECT_TRUE(s.ok()) << s.error();
  return read_primary(track);
}

TEST(ItemsKept, EachOddShapeIsKeptOrRefusedNeverLost) {
  const std::string refused = "save tag failed: " + std::string(kItemsWouldBeLost);
  test_support::SkippedRows skipped;
  for (const testing::TagShape& shape : testing::tag_shapes()) {
    for (const NamedEdit& e : edits()) {
      // What the well-formed twin holds after the same edit.
      const Read twin = saved_read(shape.file_name, shape.type, shape.twin, e.edit);
      for (const bool into_file : {false, true}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + e.name +
                     (into_file ? ", into the file" : ", whole file"));
        TempDir dir;
        const stdfs::path folder = dir.path() / "lib";
        const stdfs::path track = folder / shape.file_name;
        put(track, shape.odd);
        auto run = [&] {
          const Status s = save_tag_to_file(e.edit, shape.type, folder, track, taglib_tag_writer());
          EXPECT_EQ(test_support::names_in(folder), std::vector<std::string>{shape.file_name});
          if (!kept(shape, e.name)) {
            ASSERT_FALSE(s.ok()) << "saved, and lost items";
            EXPECT_EQ(s.error(), refused);
            EXPECT_TRUE(slurp(track) == shape.odd) << "the refused file changed";
            return;
          }
          ASSERT_TRUE(s.ok()) << s.error();
          // The odd file now holds what its twin holds after the same edit.
          EXPECT_TRUE(same(read_primary(track), twin));
        };
        if (!into_file) {
          run();
          continue;
        }
        skipped.note(std::string(shape.name) + ", " + e.name + ", into the file",
                     testing::with_folder_refusing_new_files(dir.path(), folder, run));
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(ItemsKept, TheWellFormedTwinsKeepEveryItemTheEditDoesNotName) {
  for (const testing::TagShape& shape : testing::tag_shapes()) {
    for (const NamedEdit& e : edits()) {
      SCOPED_TRACE(std::string(shape.name) + ", " + e.name);
      TempDir dir;
      const stdfs::path track = dir.path() / shape.file_name;
      put(track, shape.twin);
      const Read before = read_primary(track);
      ASSERT_FALSE(before.items.empty());
      ASSERT_EQ(before.pictures.size(), 1u);
      const Status s = save_tag_to_file(e.edit, shape.type, dir.path(), track, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      const Read after = read_primary(track);
      // Every item but those the edit names, in the same order with the same value.
      std::vector<std::string> named;
      for (const TagEdit::Change& c : e.edit.changes()) {
        named.emplace_back(item_key_name(c.key));
      }
      EXPECT_EQ(texts_of(after.items, named), texts_of(before.items, named));
      if (e.edit.front_cover()) {
        ASSERT_EQ(after.pictures.size(), 1u);
        EXPECT_EQ(after.pictures[0].data, e.edit.front_cover()->data);
      } else {
        EXPECT_TRUE(after.pictures == before.pictures);
      }
    }
  }
}

// Ordinary tags that other programs write, which a save converts (version 2.3 to 2.4, other text
// encodings) but keeps whole: each takes a title edit and a cover, every other item kept.
TEST(ItemsKept, OrdinaryTagsOfOtherWritersTakeEveryEdit) {
  using testing::v23_frame;
  using testing::v23_tag;
  using testing::v23_text;
  // Unsynchronisation: a zero byte after every 0xFF byte of the tag's body.
  auto unsynchronised = [](const std::string& body) {
    std::string out;
    for (char c : body) {
      out += c;
      if (c == '\xff') out += '\0';
    }
    return out;
  };
  const std::string cover = testing::v23_front_cover(testing::cover_bytes(3000));
  const std::string utf16_be = v23_frame("TPE1", std::string("\x01\xfe\xff\0A\0r\0t", 9));
  const std::string comment =
      v23_frame("COMM", std::string("\0eng", 4) + std::string(1, '\0') + "a comment");
  const std::string user_text =
      v23_frame("TXXX", std::string(1, '\0') + "CATALOG" + std::string(1, '\0') + "ABC-123");
  const std::string lyrics =
      v23_frame("USLT", std::string("\0eng", 4) + std::string(1, '\0') + "la la");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a date kept in TYER, TDAT and TIME, an original year, a refined genre",
       testing::mp3_with(v23_tag(v23_text("TIT2", "Title") + v23_text("TYER", "2019") +
                                 v23_text("TDAT", "0105") + v23_text("TIME", "1230") +
                                 v23_text("TORY", "1990") + v23_text("TCON", "(17)Live") + cover))},
      {"UTF-16 with either byte order, a comment, user text and lyrics",
       testing::mp3_with(v23_tag(v23_text("TIT2", "Title") + utf16_be +
                                 testing::v23_utf16("TALB", "Album", true) + comment + user_text +
                                 lyrics + cover))},
      {"an unsynchronised tag",
       testing::mp3_with(v23_tag(
           unsynchronised(v23_text("TIT2", "Title") + v23_text("TPE1", "Artist") + cover), 0x80))},
      {"no ID3v2 tag, an ID3v1 tag", testing::mp3_with("")},
  };
  for (const Case& c : cases) {
    for (const NamedEdit& e : edits()) {
      SCOPED_TRACE(std::string(c.name) + ", " + e.name);
      TempDir dir;
      const stdfs::path track = dir.path() / "a.mp3";
      put(track, c.bytes);
      const std::vector<TagContents> before = all_tags(track);
      const Status s =
          save_tag_to_file(e.edit, FileType::kMpeg, dir.path(), track, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      std::vector<std::string> named;
      for (const TagEdit::Change& change : e.edit.changes()) {
        named.emplace_back(item_key_name(change.key));
      }
      // Each tag the file held keeps its items: the primary one all but those the edit names,
      // the others (ID3v1) all of them.
      const std::vector<TagContents> after = all_tags(track);
      for (const TagContents& was : before) {
        auto now = std::find_if(after.begin(), after.end(),
                                [&](const TagContents& t) { return t.tag_type == was.tag_type; });
        ASSERT_NE(now, after.end());
        const std::vector<std::string> leave =
            was.tag_type == TagType::kId3v2 ? named : std::vector<std::string>{};
        EXPECT_EQ(texts_of(now->items, leave), texts_of(was.items, leave));
      }
    }
  }
}

}  // namespace
}  // namespace kept_items
}  // namespace vedided::tags
