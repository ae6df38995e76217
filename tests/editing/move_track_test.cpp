/*
 * Sends the "move_track_to_directory" command through the dispatcher against real folders and a
 * real cache file, and holds the reply, the files on disk and the cache against each other. Each
 * test starts with one song in Album and an empty Target folder. A refused move is judged by its
 * "ERR:" text and by the files staying put, a successful one by the record in the reply. The cache
 * is dealt with only after the file has moved, so a cache that can't be read gives an error
 * although the song is already in its new folder.
 */
#include "editing/move_track.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edit_library.h"
#include "scan/quick_hash.h"
#include "test_support/files.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

class MoveTrack : public testing::EditLibrary {
 protected:
  // GoogleTest calls only this override, so the base SetUp has to be called by hand, and first,
  // because root_ comes from it. The song's content is ten bytes long, which is the size that
  // later tests expect in the reply and the cache.
  void SetUp() override {
    EditLibrary::SetUp();
    put(root_ / "Album" / "Song.mp3", "song bytes");
    stdfs::create_directories(root_ / "Target");
  }
  // Returns the raw reply, so that a refusal can be compared as text, "ERR:" included; move_ok is
  // for moves that must succeed and gives the parsed record.
  std::string move(const stdfs::path& track, const stdfs::path& target) {
    return call("move_track_to_directory",
                {{"absPath", track.string()}, {"targetDir", target.string()}});
  }
  nlohmann::json move_ok(const stdfs::path& track, const stdfs::path& target) {
    return call_ok("move_track_to_directory",
                   {{"absPath", track.string()}, {"targetDir", target.string()}});
  }
};

// The music2 folder, outside.mp3 and file.txt all exist, so their refusals come from where they
// lie or what they are. Nowhere and gone.mp3 don't exist and fail earlier, when the path is
// resolved; the two wordings tell a bad target from a bad track.
TEST_F(MoveTrack, RefusalsMoveNothing) {
  put(tmp_.path() / "outside.mp3", "o");
  put(root_ / "file.txt", "f");
  stdfs::create_directories(tmp_.path() / "music2");
  const stdfs::path song = root_ / "Album" / "Song.mp3";
  struct Case {
    stdfs::path track;
    stdfs::path target;
    std::string reply;
  };
  const Case cases[] = {
      {song, tmp_.path() / "music2", "ERR:target directory not under library root"},
      {song, root_ / "file.txt", "ERR:target path is not a directory"},
      {song, root_ / "Nowhere", "ERR:canonicalize target failed: No such file or directory"},
      {tmp_.path() / "outside.mp3", root_ / "Target", "ERR:path not under library root"},
      {root_ / "gone.mp3", root_ / "Target", "ERR:canonicalize failed: No such file or directory"},
  };
  // The cases share one song because none of them may move it; the checks after the loop would
  // show a move made by any of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track.string() + " -> " + c.target.string());
    EXPECT_EQ(move(c.track, c.target), c.reply);
  }
  EXPECT_EQ(slurp(song), "song bytes");
  EXPECT_TRUE(stdfs::is_empty(root_ / "Target"));
  EXPECT_TRUE(stdfs::exists(tmp_.path() / "outside.mp3"));
}

TEST_F(MoveTrack, PathChecksComeBeforeTheRoot) {
  // A second dispatcher with its own state, in which no library root is set. The missing file
  // still gets the canonicalize error and only the existing one gets as far as the root error,
  // which fixes the order of the two checks.
  shell::testing::DispatchFixture no_root{commands()};
  auto args = [&](const stdfs::path& p) {
    return nlohmann::json{{"absPath", p.string()}, {"targetDir", (root_ / "Target").string()}};
  };
  EXPECT_EQ(no_root.reply_text("move_track_to_directory", args(root_ / "gone.mp3")),
            "ERR:canonicalize failed: No such file or directory");
  EXPECT_EQ(no_root.reply_text("move_track_to_directory", args(root_ / "Album" / "Song.mp3")),
            "ERR:library root not set");
}

// A plain POSIX rename would silently replace the file in Target, so the contents of both files
// are checked as well as the error. Only the start of the message is compared.
TEST_F(MoveTrack, TakenNameIsNeverReplaced) {
  put(root_ / "Target" / "Song.mp3", "other");
  EXPECT_TRUE(
      move(root_ / "Album" / "Song.mp3", root_ / "Target").starts_with("ERR:move file failed: "));
  EXPECT_EQ(slurp(root_ / "Album" / "Song.mp3"), "song bytes");
  EXPECT_EQ(slurp(root_ / "Target" / "Song.mp3"), "other");
}

TEST_F(MoveTrack, LrcFollowsWhenFreeTxtStays) {
  put(root_ / "Album" / "Song.lrc", "lyrics");
  put(root_ / "Album" / "Song.txt", "text");
  // Both side files have a free name in Target, yet only the .lrc goes along with the song; the
  // .txt stays behind.
  move_ok(root_ / "Album" / "Song.mp3", root_ / "Target");
  EXPECT_EQ(slurp(root_ / "Target" / "Song.mp3"), "song bytes");
  EXPECT_EQ(slurp(root_ / "Target" / "Song.lrc"), "lyrics");
  EXPECT_TRUE(stdfs::exists(root_ / "Album" / "Song.txt"));
  EXPECT_FALSE(stdfs::exists(root_ / "Album" / "Song.lrc"));

  // Back again while the old folder holds another lyric file of that name: the lyrics stay.
  put(root_ / "Album" / "Song.lrc", "another");
  // The song can go back because the first move freed its name in Album. A taken lyric name
  // doesn't fail the move, unlike a taken song name.
  move_ok(root_ / "Target" / "Song.mp3", root_ / "Album");
  EXPECT_EQ(slurp(root_ / "Album" / "Song.mp3"), "song bytes");
  EXPECT_EQ(slurp(root_ / "Album" / "Song.lrc"), "another");
  EXPECT_EQ(slurp(root_ / "Target" / "Song.lrc"), "lyrics");
}

TEST_F(MoveTrack, WithoutCacheHashesTheFileAndWritesNothing) {
  stdfs::remove(cache_file());
  put(root_ / "Album" / "Song.lrc", "lyrics");
  // The target is spelled with a detour through "..", and the reply must still give the plain
  // "Target/Song.mp3", since the id is derived from that relative path.
  nlohmann::json reply = move_ok(root_ / "Album" / "Song.mp3", root_ / "Target" / ".." / "Target");
  EXPECT_EQ(reply["relPath"], "Target/Song.mp3");
  EXPECT_EQ(reply["id"], library::track_id_from_rel_path("Target/Song.mp3"));
  EXPECT_EQ(reply["absPath"], (root_ / "Target" / "Song.mp3").string());
  EXPECT_EQ(reply["name"], "Song.mp3");
  EXPECT_EQ(reply["size"], 10);
  // With no cached record to take the hash from, it must equal the quick hash of the file at its
  // new place.
  EXPECT_EQ(reply["fileHash"], *scan::quick_file_hash(root_ / "Target" / "Song.mp3"));
  EXPECT_EQ(reply["acoustId"], "");
  EXPECT_EQ(reply["hasLyric"], false);
  EXPECT_EQ(reply["source"], "scanned");
  EXPECT_EQ(reply["version"], 2);
  // Values that are not known are left out of the reply altogether, not sent as null.
  for (const char* key : {"duration", "format", "bitrate", "year", "genre", "trackNumber"}) {
    EXPECT_FALSE(reply.contains(key)) << key;
  }
  EXPECT_FALSE(stdfs::exists(cache_file()));
}

TEST_F(MoveTrack, RenamesTheFirstRecordInPlaceAndKeepsTheIndexAsRead) {
  library::TrackV2 song = record("Album/Song.mp3", "ac-song");
  song.duration = 3.5;
  song.format = "mp3";
  song.bitrate = 320;
  song.year = "2001";
  song.genre = "Rock";
  song.has_lyric = true;
  library::TrackV2 twin = song;
  // The twin shares the song's relPath and differs only in its hash, so the check on tracks[2]
  // shows whether a second match was touched.
  twin.file_hash = "twin";
  library::LibraryCacheV2 cache;
  cache.last_scan = 9;
  cache.tracks = {record("a.mp3", "ac-a"), song, twin};
  // No record carries the acoustId "stale", so an index rebuilt from the records would lose this
  // entry; finding it afterwards shows the index was written back as it was read.
  cache.acoust_index = library::AcoustIndex{{"stale", {5}}};
  store(cache);

  nlohmann::json reply = move_ok(root_ / "Album" / "Song.mp3", root_ / "Target");
  EXPECT_EQ(reply["fileHash"], "hash-Album/Song.mp3");
  EXPECT_EQ(reply["acoustId"], "ac-song");
  EXPECT_EQ(reply["duration"], 3.5);
  EXPECT_EQ(reply["bitrate"], 320);
  // The reply and the stored record differ on purpose here: the reply says hasLyric false and has
  // no year or genre, while the cached record, compared below with a copy of song, keeps all
  // three.
  EXPECT_EQ(reply["hasLyric"], false);
  EXPECT_FALSE(reply.contains("year"));
  EXPECT_FALSE(reply.contains("genre"));

  library::LibraryCacheV2 after = load();
  ASSERT_EQ(after.tracks.size(), 3u);
  library::TrackV2 expected = song;
  expected.rel_path = "Target/Song.mp3";
  expected.id = library::track_id_from_rel_path("Target/Song.mp3");
  expected.abs_path = (root_ / "Target" / "Song.mp3").string();
  expected.size = 10;
  // The modification time can't be known beforehand, so it is taken from the reply, which also
  // makes the reply and the cache agree on it.
  expected.last_modified = reply["lastModified"];
  EXPECT_EQ(after.tracks[1], expected);
  EXPECT_EQ(after.tracks[2], twin);  // only the first record of that relPath
  EXPECT_EQ(after.tracks[0], cache.tracks[0]);
  EXPECT_EQ(after.acoust_index, cache.acoust_index);
  EXPECT_EQ(after.last_scan, 9u);
}

// Source and destination are the same path here, so the name is taken by the song itself; that
// must count as success and not as the taken-name failure.
TEST_F(MoveTrack, IntoItsOwnFolderChangesNothingOnDisk) {
  store_tracks({record("Album/Song.mp3")});
  nlohmann::json reply = move_ok(root_ / "Album" / "Song.mp3", root_ / "Album");
  EXPECT_EQ(reply["relPath"], "Album/Song.mp3");
  EXPECT_EQ(reply["id"], library::track_id_from_rel_path("Album/Song.mp3"));
  EXPECT_EQ(slurp(root_ / "Album" / "Song.mp3"), "song bytes");
  EXPECT_EQ(load().tracks.at(0).rel_path, "Album/Song.mp3");
}

TEST_F(MoveTrack, CacheThatDoesNotReadFailsAfterTheMoveAndStaysAsItWas) {
  struct Case {
    std::string bytes;
    std::string prefix;
  };
  // The first case is well-formed JSON of version 1 and fails in parsing just like the broken
  // text. The last is not valid UTF-8 and fails one step earlier, while being read.
  const Case cases[] = {
      {R"({"version":1,"lastScan":0,"tracks":[{"id":"x","name":"Song.mp3","relPath":)"
       R"("Album/Song.mp3","absPath":"/m/Album/Song.mp3","size":1,"lastModified":2,)"
       R"("title":null,"artist":null,"album":null,"source":"scanned"}]})",
       "ERR:parse cache failed: "},
      {"{not json", "ERR:parse cache failed: "},
      {"\xff\xfe", "ERR:read cache failed: "},
  };
  // Each case really moves the song despite its error reply, so this follows where it is now:
  // Album to Target, back to Album, then to Target again.
  stdfs::path at = root_ / "Album";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    put(cache_file(), c.bytes);
    const stdfs::path next = at == root_ / "Album" ? root_ / "Target" : root_ / "Album";
    EXPECT_TRUE(move(at / "Song.mp3", next).starts_with(c.prefix));
    EXPECT_TRUE(stdfs::exists(next / "Song.mp3"));
    EXPECT_EQ(slurp(cache_file()), c.bytes);
    at = next;
  }
}

}  // namespace
}  // namespace vedided::editing
