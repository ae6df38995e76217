// A genre the tag library's reading of ID3v1 references renders as nothing ("(Hip Hop)", "()",
// "(RX)") is shown as the file stores it, in every ID3v2 version, encoding and container; genres
// it reads as something keep that reading. An edit that does not name the genre writes its frame
// back as stored, so a title edit of such a file keeps it (and "(17)" stays "(17)").
#include <gtest/gtest.h>

#include <string>

#include "edit_shapes.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"

namespace vedided::tags {
namespace stored_genre {
namespace {

using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

// A genre frame's text in each stored form, and the tag around it.
struct Form {
  const char* name;
  std::string (*tag)(const std::string& genre);
};

const Form kForms[] = {
    {"v2.3 Latin-1",
     [](const std::string& g) {
       return testing::v23_tag(testing::v23_text("TIT2", "Title") + testing::v23_text("TCON", g));
     }},
    {"v2.3 UTF-16",
     [](const std::string& g) {
       return testing::v23_tag(testing::v23_text("TIT2", "Title") +
                               testing::v23_utf16("TCON", g, true));
     }},
    {"v2.4 UTF-8",
     [](const std::string& g) {
       return testing::v24_tag(testing::v24_text("TIT2", "Title") + testing::v24_text("TCON", g));
     }},
    {"v2.4 with an extended header",
     [](const std::string& g) {
       return testing::v24_tag(testing::v24_extended_header(true) +
                                   testing::v24_text("TIT2", "Title") +
                                   testing::v24_text("TCON", g),
                               0x40);
     }},
};

struct GenreCase {
  const char* stored;
  const char* shown;
};

// Both sides: what the reading renders as nothing is shown as stored, the rest as before.
const GenreCase kGenres[] = {
    {"(Hip Hop)", "(Hip Hop)"}, {"()", "()"},     {"(RX)", "RX"},
    {"(17)", "Rock"},           {"Rock", "Rock"}, {"(Live) Rock", "Rock"},
    {"Hip Hop", "Hip Hop"},
};

TEST(StoredGenre, AGenreReadAsNothingIsShownAsStored) {
  TempDir dir;
  int n = 0;
  for (const testing::Placed& container : testing::kId3Containers) {
    for (const Form& form : kForms) {
      for (const GenreCase& c : kGenres) {
        SCOPED_TRACE(std::string(form.name) + " " + container.extension + ", " + c.stored);
        const stdfs::path file = dir.path() / ("g" + std::to_string(n++) + container.extension);
        put(file, container.place(form.tag(c.stored)));
        const TrackTags shown = read_track_tags(file);
        EXPECT_EQ(shown.title, "Title");
        EXPECT_EQ(shown.genre, c.shown);
      }
    }
  }
}

// The body of the first frame `id` of the ID3v2 tag that starts `bytes` (v2.3 or v2.4 sizes).
std::string frame_body(const std::string& bytes, const std::string& id) {
  const size_t at = bytes.find(id, 10);
  if (at == std::string::npos) return "";
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4);
  const size_t size = bytes[3] == '\x04'
                          ? (size_t{s[0]} << 21 | size_t{s[1]} << 14 | size_t{s[2]} << 7 | s[3])
                          : (size_t{s[0]} << 24 | size_t{s[1]} << 16 | size_t{s[2]} << 8 | s[3]);
  return bytes.substr(at + 10, size);
}

TEST(StoredGenre, AnEditThatDoesNotNameTheGenreWritesItBackAsStored) {
  for (const GenreCase& c : kGenres) {
    for (const bool grow : {false, true}) {
      SCOPED_TRACE(std::string(c.stored) + (grow ? ", a growing title" : ", a fitting title"));
      TempDir dir;
      const stdfs::path file = dir.path() / "a.mp3";
      const std::string before = testing::mp3_with(kForms[0].tag(c.stored));
      put(file, before);
      const Status s =
          save_tag_to_file(testing::title_edit(grow ? std::string(3000, 'G') : "Tiler"),
                           FileType::kMpeg, dir.path(), file, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(frame_body(slurp(file), "TCON"), frame_body(before, "TCON"));
      EXPECT_EQ(read_track_tags(file).genre, c.shown);
    }
  }
}

TEST(StoredGenre, AGenreEditWritesAndShowsTheNewGenre) {
  for (const char* written : {"(Hip Hop)", "()", "Jazz"}) {
    SCOPED_TRACE(written);
    TempDir dir;
    const stdfs::path file = dir.path() / "a.mp3";
    put(file, testing::mp3_with(kForms[0].tag("(Hip Hop)")));
    TagEdit edit;
    edit.insert_text(ItemKey::kGenre, written);
    const Status s = save_tag_to_file(edit, FileType::kMpeg, dir.path(), file, taglib_tag_writer());
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(frame_body(slurp(file), "TCON"), "\x03" + std::string(written));
    EXPECT_EQ(read_track_tags(file).genre, written);
  }
}

}  // namespace
}  // namespace stored_genre
}  // namespace vedided::tags
