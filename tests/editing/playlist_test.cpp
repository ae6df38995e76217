/*
 * Tests the playlist code at two levels: the helpers that split text into lines and filter a name
 * are called directly, and "add_track_to_playlist" is sent through the dispatcher with its result
 * read back from the _playlists folder under the root. The command filters the name, reads the
 * existing list, and writes it again only when the track isn't in it yet. Refusals must leave the
 * existing lists as they were.
 */
#include "editing/playlist.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editing/commands.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

TEST(PlaylistText, SplitsLinesAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line feed ends a line and doesn't start another, so "a\n" is one line, "\n" is one empty
  // line and the empty text has none. A CR is dropped only right before a line feed.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\n\r\nb", {"a", "", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},  // a CR alone is part of the line
      {"\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.text).dump());
    EXPECT_EQ(playlist_lines(c.text), c.lines);
  }
}

TEST(PlaylistText, FiltersNames) {
  struct Case {
    std::string name;
    std::optional<std::string> file_name;  // nothing: refused
  };
  // Control characters become one space each, while tab, line feed and CR stay. In the long case
  // the NUL gives the space between a and b, and 1B, 7F, U+0085 and U+009F give the four after b;
  // U+00A0 is no control character and is kept. The explicit length 3 is needed because the
  // literal would otherwise end at the NUL.
  const Case cases[] = {
      {"Road trip", "Road trip"},
      {"", ""},
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {std::string("a\0b", 3) + "\x1b" + "\x7f" + "\xC2\x85" + "\xC2\x9F" + "\xC2\xA0",
       "a b    \xC2\xA0"},
      {"..", ".."},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"C:x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.name).dump());
    Result<std::string> got = playlist_file_name(c.name);
    if (c.file_name) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.file_name);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), kPlaylistNameHasSeparator);
    }
  }
}

class AddToPlaylist : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first so that root_ matches the canonical paths the command works with.
    root_ = stdfs::canonical(tmp_.path()) / "music";
    put(root_ / "Album" / "a.mp3", "a");
    put(root_ / "b.flac", "b");
    ASSERT_TRUE(fx_.state().library_root.set(root_).ok());
  }
  // Leaves the playlistName key out entirely when the name is kAbsent, so that a missing key and
  // an explicit null can be tested apart.
  std::string add(const stdfs::path& track, nlohmann::json name) {
    nlohmann::json args{{"absPath", track.string()}};
    if (!name.is_discarded()) args["playlistName"] = std::move(name);
    return fx_.reply_text("add_track_to_playlist", std::move(args));
  }
  stdfs::path list(const std::string& file) const { return root_ / "_playlists" / file; }

  // Declared before the dispatcher so that the folder is destroyed after it.
  test_support::TempDir tmp_;
  stdfs::path root_;
  shell::testing::DispatchFixture fx_{commands()};
};

// A discarded value can't come from a normal argument, which makes it usable as a mark for "no key
// at all".
const nlohmann::json kAbsent = nlohmann::json(nlohmann::json::value_t::discarded);

TEST_F(AddToPlaylist, AppendsEachTrackOnceWithoutAFinalLineFeed) {
  ASSERT_EQ(add(root_ / "Album" / "a.mp3", "Mix"), "true");
  EXPECT_EQ(slurp(list("Mix.m3u")), "Album/a.mp3");
  // The ".." in the path must not reach the playlist: the line is the resolved path relative to
  // the root, "b.flac".
  ASSERT_EQ(add(root_ / "Album" / ".." / "b.flac", "Mix"), "true");
  EXPECT_EQ(slurp(list("Mix.m3u")), "Album/a.mp3\nb.flac");
  ASSERT_EQ(add(root_ / "Album" / "a.mp3", "Mix"), "true");
  EXPECT_EQ(slurp(list("Mix.m3u")), "Album/a.mp3\nb.flac");
}

TEST_F(AddToPlaylist, RewritesExistingLinesWithPlainLineFeeds) {
  // The comparison with existing lines is case-sensitive, so "album/A.MP3" doesn't count as the
  // track and "Album/a.mp3" is added. The comment and the blank line survive the rewrite, only
  // their CRs go.
  put(list("Old.m3u"), "#EXTM3U\r\n\r\nalbum/A.MP3\r\n");
  ASSERT_EQ(add(root_ / "Album" / "a.mp3", "Old"), "true");
  EXPECT_EQ(slurp(list("Old.m3u")), "#EXTM3U\n\nalbum/A.MP3\nAlbum/a.mp3");

  const std::string held = "b.flac\r\nAlbum/a.mp3\r\n";
  put(list("Held.m3u"), held);
  ASSERT_EQ(add(root_ / "Album" / "a.mp3", "Held"), "true");
  EXPECT_EQ(slurp(list("Held.m3u")), held);  // already there: untouched
}

TEST_F(AddToPlaylist, NamesTheFileFromTheFilteredName) {
  struct Case {
    nlohmann::json name;
    std::string file;
  };
  // The first two cases name the same file, so the second finds the track already listed and the
  // content is still a single "b.flac". An empty name is not replaced by the default; it gives a
  // file called just ".m3u".
  const Case cases[] = {
      {kAbsent, std::string(kDefaultPlaylistName) + ".m3u"},
      {nullptr, std::string(kDefaultPlaylistName) + ".m3u"},
      {"", ".m3u"},
      {"a\x01z", "a z.m3u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(add(root_ / "b.flac", c.name), "true");
    EXPECT_EQ(slurp(list(c.file)), "b.flac");
  }
}

TEST_F(AddToPlaylist, RefusalsTouchNoPlaylist) {
  put(tmp_.path() / "outside.mp3", "o");
  put(tmp_.path() / "music2" / "c.mp3", "c");
  struct Case {
    stdfs::path track;
    nlohmann::json name;
    std::string reply;
  };
  const Case cases[] = {
      {tmp_.path() / "outside.mp3", "x", "ERR:path not under library root"},
      {tmp_.path() / "music2" / "c.mp3", "x", "ERR:path not under library root"},
      {root_ / "missing.mp3", "x", "ERR:canonicalize failed: No such file or directory"},
      {root_ / "b.flac", "../escape", std::string("ERR:") + kPlaylistNameHasSeparator},
      {root_ / "b.flac", "a\\b", std::string("ERR:") + kPlaylistNameHasSeparator},
      {root_ / "b.flac", "a:b", std::string("ERR:") + kPlaylistNameHasSeparator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.string() + " " + c.name.dump());
    EXPECT_EQ(add(c.track, c.name), c.reply);
  }
  // The folder is made first because is_empty throws for a path that doesn't exist, and the
  // refusals need not have created it.
  stdfs::create_directories(list(""));
  EXPECT_TRUE(stdfs::is_empty(list("")));
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "escape.m3u"));
}

TEST_F(AddToPlaylist, UnreadablePlaylistIsLeftAlone) {
  // These two bytes are not valid UTF-8. Adding the track would mean rewriting the list from text
  // that couldn't be read, so the command has to stop.
  put(list("Bad.m3u"), "\xff\xfe");
  EXPECT_EQ(add(root_ / "b.flac", "Bad"),
            "ERR:read playlist failed: stream did not contain valid UTF-8");
  EXPECT_EQ(slurp(list("Bad.m3u")), "\xff\xfe");
}

// A playlist up to its bound is read (this one holds the track already, so it is not rewritten);
// one byte more is refused before it is read and left as it is.
TEST_F(AddToPlaylist, APlaylistAboveItsBoundIsRefusedAndLeftAlone) {
  // Seven bytes that end the filler and put the track on a line of its own. The sparse part is
  // made that much shorter, so the file comes out at exactly the size under test.
  const std::string last = "\nb.flac";
  for (const std::size_t size : {kMaxPlaylistBytes, kMaxPlaylistBytes + 1}) {
    SCOPED_TRACE(size);
    const stdfs::path file = list("Big.m3u");
    test_support::sparse_file(file, size - last.size());
    std::ofstream(file, std::ios::binary | std::ios::app) << last;
    ASSERT_EQ(stdfs::file_size(file), size);
    EXPECT_EQ(add(root_ / "b.flac", "Big"),
              size == kMaxPlaylistBytes ? "true" : "ERR:read playlist failed: File too large");
    EXPECT_EQ(stdfs::file_size(file), size);
    // No temporary file may be left beside the playlist, whether it was read or refused.
    EXPECT_EQ(test_support::names_in(list("")), std::vector<std::string>{"Big.m3u"});
  }
}

// The track exists, so the missing root is the only reason to refuse, and it has to be noticed
// before a _playlists folder is created.
TEST(AddToPlaylistState, NeedsALibraryRootBeforeAnyFolderIsMade) {
  test_support::TempDir tmp;
  put(tmp.path() / "a.mp3", "a");
  shell::testing::DispatchFixture fx{commands()};
  EXPECT_EQ(fx.reply_text("add_track_to_playlist", {{"absPath", (tmp.path() / "a.mp3").string()}}),
            "ERR:library root not set");
  EXPECT_FALSE(stdfs::exists(tmp.path() / "_playlists"));
}

}  // namespace
}  // namespace vedided::editing
