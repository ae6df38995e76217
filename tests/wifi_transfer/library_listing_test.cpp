// The library listing offered to the phone and the existing-file check, on small trees made in a
// temporary folder: kinds, order, filters, state entries, failures, links and namesakes.
#include "wifi_transfer/library_listing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json/json.h"

#include "library/data_paths.h"
#include "test_support/cache_links.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/unprivileged.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::TempDir;

// The listing as the command replies with it, read back into its records.
Result<std::vector<WifiLibraryFile>> read_listing(const std::string& root,
                                                  const std::optional<std::string>& filter) {
  // An error of the walk is passed on unchanged, so the tests can match its message; a good reply
  // has to parse back into records.
  Result<std::string> text = library_files_json(root, filter);
  if (!text) return std::move(text).take_error();
  return json::read_text<std::vector<WifiLibraryFile>>(*text);
}

// Keeps the order of the listing, so comparing the result checks order as well as content.
std::vector<std::string> rel_paths(const std::vector<WifiLibraryFile>& files) {
  std::vector<std::string> out;
  for (const WifiLibraryFile& f : files) out.push_back(f.rel_path);
  return out;
}

class Listing : public ::testing::Test {
 protected:
  std::string root() const { return tmp_.path().string(); }
  void file(const std::string& rel, const std::string& bytes = "x") {
    put(tmp_.path() / rel, bytes);
  }
  TempDir tmp_;
};

TEST_F(Listing, KindsOrderAndStateEntries) {
  // The extension decides, whatever its case: .MP3, .Lrc and .OPUS are taken. Not expected below
  // are d.mp4, e.wma, f.mp3.bak, "g.", noext, and ".mp3", which is a bare name with no extension.
  for (const char* name :
       {"alpha/b.mp3", "Zeta/a.mp3", "周杰伦/晴天.flac", "Song.MP3", "b.Lrc", "c.OPUS", "d.mp4",
        "e.wma", "f.mp3.bak", ".mp3", "g.", "noext", "_data/in-data.mp3", "_from_mobile/m.ogg"}) {
    file(name);
  }
  // Five bytes, so that the size checked below is recognisably this file's.
  file("_data/library.json", "12345");
  file("_data/velmora.tags.v2.json", "{}");
  auto files = read_listing(root(), std::nullopt);
  ASSERT_TRUE(files.ok()) << files.error();
  // Paths are ordered by their bytes, not by folder or alphabet: capitals come before '_', '_'
  // before small letters, and the Chinese name last. Ordinary audio inside _data is listed too.
  EXPECT_EQ(
      rel_paths(*files),
      (std::vector<std::string>{"Song.MP3", "Zeta/a.mp3", "_data/in-data.mp3", "_data/library.json",
                                "_data/velmora.tags.v2.json", "_from_mobile/m.ogg", "alpha/b.mp3",
                                "b.Lrc", "c.OPUS", "周杰伦/晴天.flac"}));
  const WifiLibraryFile& song = (*files)[0];
  EXPECT_EQ(song.kind, "audio");
  // The canonical root is used because the temporary folder's own path may pass through a link.
  EXPECT_EQ(song.abs_path, (stdfs::canonical(tmp_.path()) / "Song.MP3").string());
  EXPECT_EQ(song.size, 1u);
  struct stat st;
  ASSERT_EQ(::stat((tmp_.path() / "Song.MP3").c_str(), &st), 0);
  // Milliseconds since the epoch: the nanoseconds are cut down to whole milliseconds, not rounded.
  EXPECT_EQ(song.last_modified, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000);
  const WifiLibraryFile& cache = (*files)[3];
  EXPECT_EQ(cache.kind, "state");
  EXPECT_EQ(cache.size, 5u);
  EXPECT_EQ(cache.abs_path, root() + "/_data/library.json");
  // Index 8 is c.OPUS and index 7 is b.Lrc in the order asserted above.
  EXPECT_EQ((*files)[8].kind, "audio");
  EXPECT_EQ((*files)[7].kind, "lyric");
}

// The state entries are looked at beneath the library folder: a `_data`, tag state or library.json
// that leads out of the library is not offered (the phone would take the other library's file for
// this one's), one that leads inside is offered with its target's size.
TEST(ListingLinks, OffersNoStateFileOutsideTheLibraryAndFollowsOneInside) {
  for (const std::string_view name : {library::kTagStateFileName, library::kLibraryCacheFileName}) {
    for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      // The callback writes the state file under test into the folder it is given, with the marker
      // as its content. The size of an offered entry therefore tells which file was reached.
      const test_support::CacheLinkLibrary library(
          c, name, [name](const stdfs::path& dir, const std::string& marker) {
            put(library::data_dir_path(dir) / name, marker);
          });
      auto files = read_listing(library.root().string(), std::nullopt);
      ASSERT_TRUE(files.ok()) << files.error();
      const std::string rel = "_data/" + std::string(name);
      std::optional<WifiLibraryFile> entry;
      for (const WifiLibraryFile& f : *files) {
        if (f.rel_path == rel) entry = f;
      }
      if (!c.inside) {
        // The message is evaluated only when the expectation fails, which is when there is an
        // entry to dereference.
        EXPECT_FALSE(entry.has_value()) << entry->size << " bytes offered";
        continue;
      }
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->kind, "state");
      // The marker of the file within the library is the word "inside", so six bytes are expected.
      EXPECT_EQ(entry->size, std::string("inside").size());
    }
  }
}

TEST_F(Listing, FilterIsAPlainPrefixAndStateEntriesStay) {
  for (const char* name : {"Rock/Live/x.mp3", "rock/Live/y.mp3", "Rockabilly/b.mp3", "Rock.mp3"}) {
    file(name);
  }
  file("_data/library.json");
  auto run = [&](std::optional<std::string> filter) {
    auto files = read_listing(root(), filter);
    EXPECT_TRUE(files.ok());
    return rel_paths(*files);
  };
  // The backslash is read as a folder separator, while case still counts: rock/Live/y.mp3 is left
  // out.
  EXPECT_EQ(run("Rock\\Live"), (std::vector<std::string>{"Rock/Live/x.mp3", "_data/library.json"}));
  // The filter compares characters, not whole folder names, so "Rock" also takes Rock.mp3 and
  // Rockabilly/b.mp3.
  EXPECT_EQ(run("Rock"), (std::vector<std::string>{"Rock.mp3", "Rock/Live/x.mp3",
                                                   "Rockabilly/b.mp3", "_data/library.json"}));
  // A leading slash is not stripped, and relative paths never begin with one, so just the state
  // entry remains.
  EXPECT_EQ(run("/Rock"), (std::vector<std::string>{"_data/library.json"}));
  EXPECT_EQ(run(""), run(std::nullopt));
}

TEST_F(Listing, FailuresEndTheWholeListing) {
  auto missing = read_listing(root() + "/none", std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("canonicalize library root failed: ", 0), 0u);
  // An ordinary file can be resolved as a root but not opened as a folder, so the failure comes
  // one stage later than for the missing path and has another message.
  file("a-file");
  auto not_dir = read_listing(root() + "/a-file", std::nullopt);
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().rfind("read dir failed: ", 0), 0u);
  // The root holds only "a-file", which has no extension: nothing to offer is an empty list, not
  // an error.
  EXPECT_TRUE(read_listing(root(), std::nullopt)->empty());  // no tag-state file either
}

TEST_F(Listing, AFolderThatCannotBeReadEndsTheWholeListing) {
  file("a.mp3");
  file("locked/a.mp3");
  stdfs::permissions(tmp_.path() / "locked", stdfs::perms::none);
  // Root may read a folder whatever its mode, so the check has to run without those rights. A
  // non-empty return is the reason it could not be run.
  const std::string not_run = test_support::as_unprivileged(tmp_.path(), [&] {
    auto denied = read_listing(root(), std::nullopt);
    ASSERT_FALSE(denied.ok());
    // The readable a.mp3 next to the locked folder does not save the listing: no partial result is
    // returned.
    EXPECT_EQ(denied.error(), "read dir failed: Permission denied");
  });
  // Given back before the possible skip, because a folder without permissions could not be emptied
  // when the temporary folder is removed.
  stdfs::permissions(tmp_.path() / "locked", stdfs::perms::owner_all);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

TEST_F(Listing, LinksToFoldersAreWalkedAndCyclesEnd) {
  TempDir outside;
  put(outside.path() / "far.mp3", "far");
  file("a/x.mp3");
  stdfs::create_directory_symlink(outside.path(), tmp_.path() / "linked");
  // A link from a folder to itself: followed without a check, it would give a/loop/x.mp3,
  // a/loop/loop/x.mp3 and so on without end.
  stdfs::create_directory_symlink(tmp_.path() / "a", tmp_.path() / "a" / "loop");
  stdfs::create_symlink(tmp_.path() / "a" / "x.mp3", tmp_.path() / "alias.mp3");
  auto files = read_listing(root(), std::nullopt);
  ASSERT_TRUE(files.ok()) << files.error();
  // Files behind a link are listed under the link's name, and the loop adds no second path for
  // x.mp3.
  EXPECT_EQ(rel_paths(*files),
            (std::vector<std::string>{"a/x.mp3", "alias.mp3", "linked/far.mp3"}));
  // The relative path keeps the name alias.mp3, while the absolute path is that of the target.
  EXPECT_EQ((*files)[1].abs_path, (stdfs::canonical(tmp_.path()) / "a" / "x.mp3").string());
  EXPECT_EQ((*files)[2].abs_path, (stdfs::canonical(outside.path()) / "far.mp3").string());
}

// The reply text is written straight from the walk: it must be the records' own JSON, byte for
// byte, for names that need escaping or replacing and for links of every kind.
TEST_F(Listing, ReplyTextIsTheRecordsWrittenOut) {
  TempDir outside;
  put(outside.path() / "far.mp3", "far");
  // A tab, quotes with a backslash and a control character need JSON escapes; the byte FF is not
  // valid UTF-8 and cannot be written as it is.
  for (const char* name : {"a/x.mp3", "tab\tname.mp3", "quote\"and\\back.mp3", "ctl\x01.lrc",
                           "bad\xff.flac", "周杰伦/晴天.flac", "a/b/c/deep.ogg"}) {
    file(name, "12");
  }
  file("_data/library.json", "{}");
  stdfs::create_directory_symlink(outside.path(), tmp_.path() / "linked");
  stdfs::create_symlink(tmp_.path() / "a" / "x.mp3", tmp_.path() / "alias.mp3");
  // The target gone.mp3 is never made, so this link leads nowhere.
  stdfs::create_symlink(tmp_.path() / "gone.mp3", tmp_.path() / "dangling.mp3");
  for (const std::optional<std::string>& filter :
       {std::optional<std::string>(), std::optional<std::string>("a/"),
        std::optional<std::string>("")}) {
    auto text = library_files_json(root(), filter);
    ASSERT_TRUE(text.ok()) << text.error();
    auto files = json::read_text<std::vector<WifiLibraryFile>>(*text);
    ASSERT_TRUE(files.ok()) << files.error();
    // Reading the text and writing the records again must give the same bytes, so any difference
    // in escaping, key order or spacing shows up here.
    EXPECT_EQ(*text, json::write_text(*files)) << filter.value_or("(none)");
  }
  auto files = read_listing(root(), std::nullopt);
  const std::string canonical = stdfs::canonical(tmp_.path()).string();
  std::map<std::string, WifiLibraryFile> by_rel;
  for (const WifiLibraryFile& f : *files) by_rel[f.rel_path] = f;
  // The byte FF has become U+FFFD, the bytes EF BF BD, in the absolute path and in the relative
  // one used as key.
  EXPECT_EQ(by_rel.at("bad\xEF\xBF\xBD.flac").abs_path, canonical + "/bad\xEF\xBF\xBD.flac");
  EXPECT_EQ(by_rel.at("a/b/c/deep.ogg").abs_path, canonical + "/a/b/c/deep.ogg");
  EXPECT_EQ(by_rel.at("alias.mp3").abs_path, canonical + "/a/x.mp3");
  EXPECT_EQ(by_rel.at("linked/far.mp3").abs_path,
            (stdfs::canonical(outside.path()) / "far.mp3").string());
  // A link that leads nowhere keeps its place in the root, with the link's own metadata.
  EXPECT_EQ(by_rel.at("dangling.mp3").abs_path, canonical + "/dangling.mp3");
  // The size of a link itself is the length of the path stored in it, here that of gone.mp3 in the
  // temporary folder.
  EXPECT_EQ(by_rel.at("dangling.mp3").size, (tmp_.path() / "gone.mp3").string().size());
}

TEST_F(Listing, ManifestHeadAndListingAreTheManifestWrittenOut) {
  file("a.mp3");
  file("_data/velmora.tags.v2.json", "{}");
  const stdfs::path canonical = stdfs::canonical(tmp_.path());
  // The quotes in the device name make the head prove its escaping.
  WifiDeviceInfo device{"id", "pc \"1\"", "1.2.3.4", 7879, "windows", 5, {"push", "pull"}};
  auto listing = manifest_listing(canonical);
  ASSERT_TRUE(listing.ok()) << listing.error();
  // Head and listing are made separately and form one JSON document when joined in this order.
  const std::string text = manifest_head(canonical, device, 1234567) + *listing;
  auto read = WifiSyncManifest::deserialize(text);
  ASSERT_TRUE(read.ok()) << read.error();
  // Byte equality with the serializer's output, so the joined text cannot drift from the record's
  // own format.
  EXPECT_EQ(read->serialize(), text);
  EXPECT_EQ(read->generated_at, 1234567u);
  EXPECT_EQ(read->device, device);
  EXPECT_EQ(read->root_name, canonical.filename().string());
  auto files = read_listing(canonical.string(), std::nullopt);
  ASSERT_TRUE(files.ok()) << files.error();
  EXPECT_EQ(read->files, *files);
  // The byte of '_' is lower than that of 'a', so the state entry comes first here.
  EXPECT_EQ(rel_paths(read->files),
            (std::vector<std::string>{"_data/velmora.tags.v2.json", "a.mp3"}));

  // The service's root is not resolved again: one that a link replaced is refused, not followed.
  TempDir outside;
  put(outside.path() / "secret.mp3", "s");
  // A sibling name in the same parent folder, so that the rename stays within one file system.
  const stdfs::path moved = canonical.string() + ".moved";
  stdfs::rename(canonical, moved);
  // With the folder moved away, nothing is left at the path to resolve.
  EXPECT_EQ(manifest_listing(canonical).error().rfind("canonicalize library root failed: ", 0), 0u);
  // The path exists again but is now a link to another folder. An error is expected, where
  // following it would offer secret.mp3.
  stdfs::create_directory_symlink(outside.path(), canonical);
  EXPECT_EQ(manifest_listing(canonical).error().rfind("read dir failed: ", 0), 0u);
  // Removes the link, not the folder it leads to. The name must be free before the real root is
  // renamed back, which leaves the temporary folder where its owner will clean it up.
  stdfs::remove(canonical);
  stdfs::rename(moved, canonical);
}

TEST(RootName, LastComponentOrLibrary) {
  // A trailing slash does not make the name empty.
  EXPECT_EQ(root_display_name("/home/u/Music/"), "Music");
  EXPECT_EQ(root_display_name("/home/u/音乐"), "音乐");
  EXPECT_EQ(root_display_name("/"), "Library");
  EXPECT_EQ(root_display_name(""), "Library");
  // ".." is no usable name and is not resolved, so the fallback is taken, as for "/" and the empty
  // text.
  EXPECT_EQ(root_display_name("/a/.."), "Library");
}

TEST_F(Listing, ExistingFilesByLowerCasedNameFromMobileWins) {
  // Same name apart from case, but 1000 against 2000 bytes: the size in the answer shows which of
  // the two was chosen.
  file("A/song.mp3", std::string(1000, 'a'));
  file("_from_mobile/Song.MP3", std::string(2000, 'b'));
  // The next three must stay unfound: _data is passed over at any depth shown here, and so is a
  // _from_mobile that is not directly in the root. _Data differs in case and is searched like
  // another folder.
  file("B/_data/hidden.mp3");
  file("B/_from_mobile/hidden2.mp3");
  file("_from_mobile/_data/deep.mp3");
  file("_Data/shown.mp3", "123");
  // Lower-casing has to reach beyond ASCII for the request "σοφία.FLAC" to find this file.
  file("ΣΟΦΊΑ.flac", "1234");
  // Only the last component of a request is looked up, so the phone's folders need not exist in
  // the library.
  auto answers = check_existing_files(
      root(), {"Phone/Music/SONG.mp3", "hidden.mp3", "x\\hidden2.mp3", "deep.mp3", "shown.mp3",
               "σοφία.FLAC", "dir/", "", "a/..", "Phone/Music/SONG.mp3"});
  // One answer for each request in the order asked; the repeated request is answered again, not
  // merged.
  ASSERT_EQ(answers.size(), 10u);
  EXPECT_TRUE(answers[0].exists);
  EXPECT_EQ(answers[0].size, 2000u);
  EXPECT_EQ(answers[0].rel_path, "Phone/Music/SONG.mp3");
  // The three names in passed-over folders, the empty request, and "a/..", which names no file.
  // Each is answered with size 0.
  for (int i : {1, 2, 3, 7, 8}) {
    EXPECT_FALSE(answers[i].exists) << answers[i].rel_path;
    EXPECT_EQ(answers[i].size, 0u);
  }
  EXPECT_TRUE(answers[4].exists);
  EXPECT_EQ(answers[5].size, 4u);
  EXPECT_FALSE(answers[6].exists);  // "dir/" names the file "dir": none here
  EXPECT_EQ(json::write_text(answers[9]), json::write_text(answers[0]));
  EXPECT_TRUE(check_existing_files(root(), {}).empty());
  // A root that does not exist gives the answer "not there" and no error, unlike the listing.
  EXPECT_FALSE(check_existing_files(root() + "/none", {"song.mp3"})[0].exists);
}

}  // namespace
}  // namespace vedided::wifi
