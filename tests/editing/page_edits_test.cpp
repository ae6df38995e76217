// The page's edits replayed against the real core: the argument objects the page's own edit
// builder sends for a title typed, nothing changed, a field emptied, a rename with a title and an
// online result applied (tests/fixtures/edits/page_edits.json, which the page's tests hold to what
// it sends), and the same edits as a page that sends every field it shows would send them, go
// through the command dispatcher into files whose tags the reader shows otherwise than they are
// stored or reads short. On both roads (a folder that takes a new file, one that refuses it so the
// save writes into the file itself), every item the user did not change is byte for byte the same
// afterwards, or the save is refused with the file untouched: never an item lost with success. A
// save that changes nothing writes nothing and succeeds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "editing/commands.h"
#include "library/data_paths.h"
#include "shell/dispatch_fixture.h"
#include "tags/edit_shapes.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/stored_items.h"
#include "test_support/tag_forms.h"
#include "test_support/text_tables.h"
#include "test_support/unprivileged.h"

namespace vedided::editing {
// Its own namespace: the test sources are compiled several to a unit.
namespace page_edits {
namespace {

namespace stdfs = std::filesystem;
namespace shapes = tags::testing;
using nlohmann::json;
using test_support::put;
using test_support::slurp;

// --- the files ---------------------------------------------------------------------------------

struct Shape {
  std::string name;
  std::string file_name;  // its extension names its kind
  std::string bytes;
  // A title edit of it must be saved; otherwise it may be refused (with the file untouched).
  bool must_save;
};

// A file of `form` holding the title "Title" and `artist`, written by the tag library.
std::string tag_form_file(test_support::TagForm form, const std::string& artist) {
  const shapes::TempDir dir;
  const stdfs::path file = dir.path() / (std::string("a") + test_support::tag_form_extension(form));
  EXPECT_TRUE(test_support::write_tag_form(file, form, "Title", artist));
  return slurp(file);
}

std::vector<Shape> all_shapes() {
  using shapes::v23_tag;
  using shapes::v23_text;
  using shapes::v24_tag;
  using shapes::v24_text;
  std::vector<Shape> out;
  // The shapes the tag library reads short (tag_shapes.h), of which a v2.3 extended header at the
  // head of an MPEG file is saved.
  for (shapes::TagShape& s : shapes::tag_shapes()) {
    out.push_back(
        {s.name, s.file_name, std::move(s.odd), s.name == std::string("an extended header")});
  }
  const std::string v23_frames = shapes::v23_leading_frames() + shapes::v23_trailing_frames();
  const std::string v24_frames =
      v24_text("TIT2", "Title") + v24_text("TPE1", "Artist") + v24_text("TALB", "Album") +
      v24_text("TRCK", "3/12") + v24_text("TCON", "(17)") + v24_text("TDRC", "2001") +
      shapes::v24_frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') +
                                    "\x03" + std::string(1, '\0') + shapes::cover_bytes(4096));
  for (const shapes::Placed& in : shapes::kId3Containers) {
    const std::string ext = in.extension;
    if (ext == ".aiff") continue;
    // Every fitting extended header is saved, in each container.
    out.push_back({"a v2.3 extended header in " + ext, "v23ext" + ext,
                   in.place(v23_tag(shapes::v23_extended_header(false) + v23_frames, 0x40)), true});
    out.push_back({"a v2.3 extended header with its CRC in " + ext, "v23crc" + ext,
                   in.place(v23_tag(shapes::v23_extended_header(true) + v23_frames, 0x40)), true});
    out.push_back({"a v2.4 extended header in " + ext, "v24ext" + ext,
                   in.place(v24_tag(shapes::v24_extended_header(false) + v24_frames, 0x40)), true});
    out.push_back({"a v2.4 extended header with its CRC in " + ext, "v24crc" + ext,
                   in.place(v24_tag(shapes::v24_extended_header(true) + v24_frames, 0x40)), true});
  }
  // Texts the reader shows otherwise than they are stored.
  auto v23_with_artist_and_genre = [&](const std::string& artist, const std::string& genre) {
    return shapes::mp3_with(v23_tag(v23_text("TIT2", "Title") + v23_text("TPE1", artist) +
                                    v23_text("TALB", "Album") + v23_text("TRCK", "3/12") +
                                    v23_text("TCON", genre) + v23_text("TYER", "2001") +
                                    shapes::v23_front_cover(shapes::cover_bytes(4096))));
  };
  out.push_back({"a genre \"(Hip Hop)\"", "hiphop.mp3",
                 v23_with_artist_and_genre("Artist", "(Hip Hop)"), true});
  out.push_back({"a genre \"()\"", "parens.mp3", v23_with_artist_and_genre("Artist", "()"), true});
  out.push_back({"a double space", "double.mp3",
                 v23_with_artist_and_genre("Earth,  Wind & Fire", "Rock"), true});
  for (test_support::TagForm form : test_support::kTagForms) {
    const std::string ext = test_support::tag_form_extension(form);
    out.push_back({std::string("\"36°C\" in ") + test_support::tag_form_name(form),
                   std::string("36C_") + test_support::tag_form_name(form) + ext,
                   tag_form_file(form, "36°C"), true});
  }
  const std::string gbk_read_as_latin1 =
      test_support::latin1_reading(test_support::bytes_of_hex("d6dcbddcc2d7"));  // 周杰伦
  for (test_support::TagForm form :
       {test_support::TagForm::kId3v23Latin1, test_support::TagForm::kId3v24Utf8}) {
    const std::string ext = test_support::tag_form_extension(form);
    out.push_back(
        {std::string("a repaired mojibake artist in ") + test_support::tag_form_name(form),
         std::string("zhou_") + test_support::tag_form_name(form) + ext,
         tag_form_file(form, gbk_read_as_latin1), true});
  }
  return out;
}

// --- the edits ---------------------------------------------------------------------------------

// The arguments' keys of the fields that go into the tag, and the stored item keys of each.
struct FieldKeys {
  const char* arg;
  std::vector<std::string> items;
};
const FieldKeys kFields[] = {
    {"title", {"TIT2", "TITLE", "\xA9nam"}},
    {"artist",
     {"TPE1", "ARTIST",
      "\xA9"
      "ART"}},
    {"album",
     {"TALB", "ALBUM",
      "\xA9"
      "alb"}},
    {"year",
     {"TDRC", "YEAR", "DATE",
      "\xA9"
      "day"}},
    {"genre", {"TCON", "GENRE", "\xA9gen"}},
    {"trackNumber", {"TRCK", "TRACKNUMBER", "trkn"}},
};

struct PageEdit {
  std::string name;
  // The arguments for a file, from what the library shows for it.
  std::function<json(const stdfs::path& file, const tags::TrackTags& shown)> args;
  std::vector<std::string> changed;  // the argument keys of the fields the user changed
};

json page_edits_file() {
  std::ifstream in(stdfs::path(VEDIDED_FIXTURES_DIR) / "edits" / "page_edits.json");
  return json::parse(in);
}

std::vector<PageEdit> all_edits() {
  std::vector<PageEdit> out;
  // What the page sends: only what the user changed.
  const json file = page_edits_file();
  for (const json& e : file.at("edits")) {
    const json sent = e["args"];
    std::vector<std::string> changed;
    for (const FieldKeys& f : kFields) {
      if (sent.contains(f.arg)) changed.emplace_back(f.arg);
    }
    out.push_back({"the page: " + e["name"].get<std::string>(),
                   [sent](const stdfs::path& file, const tags::TrackTags&) {
                     json args = sent;
                     args["absPath"] = file.string();
                     return args;
                   },
                   changed});
  }
  // What a page that sends every field it shows sends: the core alone keeps what was not changed.
  auto every_field = [](std::optional<std::string> title) {
    return [title](const stdfs::path& file, const tags::TrackTags& shown) {
      json args = {{"absPath", file.string()},
                   {"title", title.value_or(shown.title.value_or(""))},
                   {"artist", shown.artist.value_or("")},
                   {"album", shown.album.value_or("")},
                   {"year", shown.year.value_or("")},
                   {"genre", shown.genre.value_or("")},
                   {"fileName", file.filename().string()},
                   {"country", nullptr},
                   {"artistType", nullptr},
                   {"artistGender", nullptr}};
      if (shown.track_number) args["trackNumber"] = *shown.track_number;
      return args;
    };
  };
  out.push_back({"every field as shown, a title typed", every_field("Typed title"), {"title"}});
  out.push_back({"every field as shown, nothing typed", every_field(std::nullopt), {}});
  return out;
}

// --- one replay --------------------------------------------------------------------------------

std::vector<std::string> item_keys_of(const std::vector<std::string>& changed) {
  std::vector<std::string> out;
  for (const FieldKeys& f : kFields) {
    if (std::find(changed.begin(), changed.end(), f.arg) != changed.end()) {
      out.insert(out.end(), f.items.begin(), f.items.end());
    }
  }
  return out;
}

// Replays `edit` on `file` (a library root's track, as `shape` left it) and checks what it left.
// Returns whether the save succeeded.
bool replay(const stdfs::path& root, const stdfs::path& file, const Shape& shape,
            const PageEdit& edit) {
  shell::testing::DispatchFixture fx{commands()};
  EXPECT_TRUE(fx.state().library_root.set(root).ok());
  const std::string ext = file.extension().string();
  const std::vector<test_support::StoredItem> before = test_support::stored_items(shape.bytes, ext);
  struct stat was {};
  EXPECT_EQ(::stat(file.c_str(), &was), 0);
  ::testing::internal::CaptureStderr();  // the repair's and the tag library's diagnostics
  const json args = edit.args(file, tags::read_track_tags(file));
  const std::string reply = fx.reply_text("update_track_metadata", args);
  ::testing::internal::GetCapturedStderr();
  if (reply.starts_with("ERR:")) {
    EXPECT_TRUE(slurp(file) == shape.bytes) << "refused (" << reply << ") and changed";
    EXPECT_EQ(test_support::names_in(file.parent_path()),
              std::vector<std::string>{file.filename().string()});
    return false;
  }
  const json record = json::parse(reply);
  const stdfs::path now = record["absPath"].get<std::string>();
  const std::string after = slurp(now);
  const std::vector<std::string> leave = item_keys_of(edit.changed);
  EXPECT_EQ(test_support::items_but(test_support::stored_items(after, ext), leave),
            test_support::items_but(before, leave))
      << "an item the edit did not change differs (" << reply << ")";
  if (edit.changed.empty()) {
    struct stat is {};
    EXPECT_EQ(::stat(now.c_str(), &is), 0);
    EXPECT_TRUE(after == shape.bytes) << "nothing changed, and the file was written";
    EXPECT_EQ(is.st_ino, was.st_ino);
  }
  if (std::find(edit.changed.begin(), edit.changed.end(), "title") != edit.changed.end()) {
    EXPECT_EQ(record.value("title", ""), args["title"]);
  }
  if (args.contains("fileName")) {
    EXPECT_EQ(now.stem(), stdfs::path(args["fileName"].get<std::string>()).stem());
  }
  return true;
}

TEST(PageEdits, EveryItemTheUserDidNotChangeStaysOrTheSaveIsRefused) {
  const std::vector<Shape> shapes_list = all_shapes();
  const std::vector<PageEdit> edits = all_edits();
  ASSERT_EQ(edits.size(), 7u);
  std::string skipped;  // why the rows of the folder that refuses new files could not run
  for (const Shape& shape : shapes_list) {
    for (const PageEdit& edit : edits) {
      for (const bool into_file : {false, true}) {
        SCOPED_TRACE(
            shape.name + ", " + edit.name +
            (into_file ? ", a folder that refuses new files" : ", a folder that takes them"));
        shapes::TempDir dir;
        const stdfs::path root = dir.path() / "music";
        stdfs::create_directories(library::data_dir_path(root));
        const stdfs::path file = root / "A" / shape.file_name;
        put(file, shape.bytes);
        // A save that renames cannot rename in a folder that refuses changes.
        const bool renames = edit.name.find("file name") != std::string::npos;
        const bool must_save = edit.changed.empty() || (shape.must_save && !(renames && into_file));
        auto run = [&] {
          const bool saved = replay(root, file, shape, edit);
          if (must_save) EXPECT_TRUE(saved) << "refused";
        };
        if (!into_file) {
          run();
        } else if (std::string why =
                       shapes::with_folder_refusing_new_files(dir.path(), file.parent_path(), run);
                   !why.empty()) {
          skipped = why;  // the other rows still run
        }
      }
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "the rows of a folder that refuses new files: " << skipped;
}

}  // namespace
}  // namespace page_edits
}  // namespace vedided::editing
