#include "editing/batch_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "edit_fixture.h"
#include "library/track_identity.h"
#include "tags/tag_shapes.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/stored_items.h"
#include "test_support/tag_forms.h"
#include "test_support/text_tables.h"

namespace vedided::editing {
namespace {

using test_support::put;
using test_support::slurp;
using ::testing::StartsWith;
namespace fsys = std::filesystem;

class BatchUpdateMetadata : public testing::TagEditLibrary {};

TEST_F(BatchUpdateMetadata, EditsEachFileInOrderAndLeavesOutWhatItCannotEdit) {
  const auto mp3 = add("tagged.mp3", "a.mp3");
  const auto flac = add("tagged.flac", "sub/b.flac");
  const auto m4a = add("tagged.m4a", "c.m4a");
  add("tagged.mp3", "odd.xyz");
  const auto out = outside() / "out.mp3";
  fsys::copy_file(testing::tag_fixture("tagged.mp3"), out);
  const std::string out_before = slurp(out);
  put(cache_file(), "{\"version\":2,\"lastScan\":1,\"tracks\":[]}");
  const std::string cache_before = slurp(cache_file());

  const std::vector<std::string> paths = {
      mp3.string(),
      (root() / "missing.mp3").string(),
      out.string(),
      (root() / "odd.xyz").string(),  // an unknown type: not touched
      (root() / "sub" / ".." / "sub" / "b.flac").string(),
      m4a.string(),
      mp3.string(),
  };
  auto r = batch_update_metadata(state(), paths, std::string("  New Artist "), std::nullopt,
                                 tags::taglib_tag_writer());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].abs_path, mp3.string());
  EXPECT_EQ((*r)[0].rel_path, "a.mp3");
  EXPECT_EQ((*r)[0].id, library::track_id_from_rel_path("a.mp3"));
  EXPECT_EQ((*r)[3].id, (*r)[0].id);
  // The file's place in the library makes relPath, id and absPath, whatever the given spelling.
  EXPECT_EQ((*r)[1].abs_path, flac.string());
  EXPECT_EQ((*r)[1].rel_path, "sub/b.flac");
  EXPECT_EQ((*r)[1].id, library::track_id_from_rel_path("sub/b.flac"));
  EXPECT_EQ((*r)[1].name, "b.flac");
  EXPECT_EQ((*r)[1].format, "flac");
  EXPECT_EQ((*r)[2].format, "m4a");
  for (const auto& t : *r) {
    EXPECT_EQ(t.artist, "New Artist");
    EXPECT_EQ(t.album, "范特西");  // not given: kept
    EXPECT_EQ(t.title, "你好世界");
    EXPECT_EQ(t.acoust_id, "");
    EXPECT_FALSE(t.has_lyric);
    EXPECT_EQ(t.source, "scanned");
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(t.year, std::nullopt);
    EXPECT_EQ(t.track_number, std::nullopt);
    EXPECT_EQ(t.duration, std::nullopt);
    EXPECT_EQ(t.file_hash.size(), 64u);
  }
  EXPECT_EQ(tags::read_track_tags(flac).artist, "New Artist");
  EXPECT_EQ(slurp(out), out_before);
  EXPECT_EQ(slurp(root() / "odd.xyz"), slurp(testing::tag_fixture("tagged.mp3")));
  EXPECT_EQ(slurp(cache_file()), cache_before);
}

// A value the item it goes into already stores is not written: the file is not written at all
// and still gets its record. A value a file only shows is written into the track artist item: a
// mis-decoded GBK artist shown repaired, an artist shown through the album artist, a double space
// shown single. Every other item of the file is byte for byte as it was.
TEST_F(BatchUpdateMetadata, AValueIsLeftOutOnlyWhereTheItemStoresIt) {
  using tags::testing::v23_tag;
  using tags::testing::v23_text;
  const std::string zhou = test_support::bytes_of_hex("d6dcbddcc2d7");  // GBK bytes of 周杰伦
  // An ID3v2.3 file with Latin-1 frames: `artist` (TPE1 left out when empty) and `frames`.
  auto mp3 = [&](const std::string& artist, const std::string& frames = "") {
    return tags::testing::mp3_with(v23_tag(
        v23_text("TIT2", "Title") + (artist.empty() ? "" : v23_text("TPE1", artist)) + frames +
        v23_text("TALB", "Album") + v23_text("TCON", "(17)") + v23_text("TYER", "2001") +
        tags::testing::v23_front_cover(tags::testing::cover_bytes(4096))));
  };
  auto flac = [](const std::vector<std::string>& artist) {
    std::vector<std::string> comments = {"TITLE=Title", "ALBUM=Album", "GENRE=Rock", "DATE=2001"};
    comments.insert(comments.begin() + 1, artist.begin(), artist.end());
    return tags::testing::flac_with_comments(comments, false);
  };
  // The committed M4A with its items but the artist, and the album artist "ABBA".
  auto m4a_album_artist_only = [&] {
    const fsys::path file = outside() / "aart.m4a";
    fsys::copy_file(testing::tag_fixture("tagged.m4a"), file,
                    fsys::copy_options::overwrite_existing);
    {  // closed before the file is read: the tag library writes through a buffered stream
      TagLib::MP4::File f(file.c_str());
      f.tag()->removeItem(
          "\xA9"
          "ART");
      f.tag()->setItem("aART", TagLib::StringList(TagLib::String("ABBA")));
      f.tag()->setAlbum("Album");
      EXPECT_TRUE(f.save());
    }
    return slurp(file);
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* artist;  // the batch's
    bool written;
  } cases[] = {
      {"same.mp3", mp3("Earth, Wind & Fire"), "Earth, Wind & Fire", false},
      {"stored.mp3", mp3("Earth,  Wind & Fire"), "Earth,  Wind & Fire", false},
      {"spaces.mp3", mp3(" ABBA "), "ABBA", false},                            // stored so, trimmed
      {"double.mp3", mp3("Earth,  Wind & Fire"), "Earth, Wind & Fire", true},  // shown so
      {"zhou.mp3", mp3(zhou), "周杰伦", true},                                 // shown repaired
      {"fallback.mp3", mp3("", v23_text("TPE2", "ABBA")), "ABBA", true},       // shown through TPE2
      {"other.mp3", mp3("Someone"), "Earth, Wind & Fire", true},
      {"same.flac", flac({"ARTIST=ABBA"}), "ABBA", false},
      {"zhou.flac", flac({"ARTIST=" + test_support::latin1_reading(zhou)}), "周杰伦", true},
      {"fallback.flac", flac({"ALBUMARTIST=ABBA"}), "ABBA", true},
      {"fallback.m4a", m4a_album_artist_only(), "ABBA", true},
  };
  const std::vector<std::string> artist_items = {"TPE1", "ARTIST",
                                                 "\xA9"
                                                 "ART"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fsys::path file = root() / c.name;
    put(file, c.bytes);
    struct stat was {};
    ASSERT_EQ(::stat(file.c_str(), &was), 0);
    const std::string ext = file.extension().string();
    ::testing::internal::CaptureStderr();
    auto r = batch_update_metadata(state(), {file.string()}, std::string(c.artist),
                                   std::string("Album"), tags::taglib_tag_writer());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].album, "Album");
    const std::string after = slurp(file);
    if (!c.written) {
      EXPECT_TRUE(after == c.bytes) << "the file stores the value, and it was written";
      struct stat is {};
      ASSERT_EQ(::stat(file.c_str(), &is), 0);
      EXPECT_EQ(is.st_ino, was.st_ino);
      continue;
    }
    EXPECT_EQ((*r)[0].artist, c.artist);
    Result<tags::TaggedFile> tagged = tags::TaggedFile::open(file);
    ASSERT_TRUE(tagged.ok()) << tagged.error();
    EXPECT_EQ(tagged->primary_tag()->text(tags::ItemKey::kTrackArtist), c.artist);
    EXPECT_EQ(test_support::items_but(test_support::stored_items(after, ext), artist_items),
              test_support::items_but(test_support::stored_items(c.bytes, ext), artist_items))
        << "an item other than the track artist changed";
  }
}

TEST_F(BatchUpdateMetadata, ABlankArtistRemovesItAndTheReaderFallsBack) {
  const auto mp3 = add("fallback.mp3", "f.mp3");
  auto r = batch_update_metadata(state(), {mp3.string()}, std::string(" "), std::string("Alb"),
                                 tags::taglib_tag_writer());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].artist, "Album Artist");
  EXPECT_EQ((*r)[0].album, "Alb");
}

// A folder outside the root, or reached through a link in the root that leads out, is skipped
// like any outside path: it never ends the call, and the files around it are edited.
TEST_F(BatchUpdateMetadata, FoldersOutsideTheRootAreSkippedAndTheRestEdited) {
  const auto first = add("tagged.mp3", "first.mp3");
  const auto last = add("tagged.flac", "sub/last.flac");
  const auto away = outside() / "elsewhere";
  fsys::create_directories(away);
  fsys::copy_file(testing::tag_fixture("tagged.mp3"), away / "out.mp3");
  const std::string out_before = slurp(away / "out.mp3");
  const auto sibling = outside() / "lib2";  // shares the root's name as a prefix only
  fsys::create_directories(sibling);
  fsys::create_directory_symlink(away, root() / "away");

  const std::vector<std::string> paths = {
      first.string(),
      away.string(),
      (root() / "away").string(),
      (root() / "away" / "out.mp3").string(),
      sibling.string(),
      last.string(),
  };
  auto r = batch_update_metadata(state(), paths, std::string("Skipper"), std::nullopt,
                                 tags::taglib_tag_writer());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].abs_path, first.string());
  EXPECT_EQ((*r)[1].abs_path, last.string());
  EXPECT_EQ(tags::read_track_tags(first).artist, "Skipper");
  EXPECT_EQ(tags::read_track_tags(last).artist, "Skipper");
  EXPECT_EQ(slurp(away / "out.mp3"), out_before);
}

TEST_F(BatchUpdateMetadata, AFileThatCannotBeOpenedEndsTheCall) {
  const auto first = add("tagged.mp3", "first.mp3");
  const auto locked = root() / "fifo.mp3";  // opened without waiting, and refused
  ASSERT_EQ(::mkfifo(locked.c_str(), 0600), 0);
  auto r = batch_update_metadata(state(), {first.string(), locked.string()}, std::string("X"),
                                 std::nullopt, tags::taglib_tag_writer());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("open tag failed: "));
  EXPECT_EQ(tags::read_track_tags(first).artist, "X");  // edited before stays edited
}

TEST_F(BatchUpdateMetadata, NeedsTheLibraryRootEvenForNoFiles) {
  auto empty =
      batch_update_metadata(state(), {}, std::nullopt, std::nullopt, tags::taglib_tag_writer());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  shell::AppState unset;
  EXPECT_EQ(batch_update_metadata(unset, {}, std::nullopt, std::nullopt, tags::taglib_tag_writer())
                .error(),
            "library root not set");
}

// Whole-file saves (the album grows past the tag's padding) of five files in two folders: each
// file is fsynced before its rename, and each folder once after its last rename, before the
// reply; a folder sync that fails makes the reply an error, never a success.
TEST_F(BatchUpdateMetadata, SyncsEachFolderOnceBeforeTheReply) {
  std::vector<std::string> paths;
  for (const char* rel : {"x/1.mp3", "y/1.mp3", "x/2.mp3", "x/3.mp3", "y/2.mp3"}) {
    paths.push_back(add("tagged.mp3", rel).string());
  }
  const std::string album(3000, 'a');
  fs::FaultInjectionEnv counted{fs::system_env()};
  tags::TaglibTagWriter writer(counted);
  auto r = batch_update_metadata(state(), paths, std::nullopt, album, writer);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 5u);
  EXPECT_EQ(counted.count(fs::FsCall::kRename), 5);
  EXPECT_EQ(counted.count(fs::FsCall::kSync), 5 + 2);

  for (const int failing : {6, 7}) {  // the sync of folder x, then of folder y
    SCOPED_TRACE(failing);
    fs::FaultInjectionEnv faulty{fs::system_env()};
    faulty.fail_nth(fs::FsCall::kSync, failing);
    tags::TaglibTagWriter faulty_writer(faulty);
    const std::string longer = album + std::string(static_cast<size_t>(failing) * 1000, 'b');
    auto failed = batch_update_metadata(state(), paths, std::nullopt, longer, faulty_writer);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "sync folder failed: Input/output error");
    EXPECT_EQ(faulty.count(fs::FsCall::kSync), 7);  // the other folder is synced all the same
    EXPECT_EQ(faulty.count(fs::FsCall::kRename), 5);
    EXPECT_EQ(tags::read_track_tags(paths[4]).album, longer);  // every file old or new
  }
}

}  // namespace
}  // namespace vedided::editing
