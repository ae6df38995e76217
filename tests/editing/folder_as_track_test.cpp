// The library root and any folder are refused by every command that renames, moves, trashes or
// writes a track, before anything changes: a rename of the root would move the whole library out
// of itself, a trash would send it away.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "edit_library.h"
#include "editing/path_guard.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

class FolderAsTrack : public testing::EditLibrary {
 protected:
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(tmp_.path())) {
      out[entry.path().string()] =
          entry.is_regular_file() ? test_support::slurp(entry.path()) : std::string("<dir>");
    }
    return out;
  }
};

TEST_F(FolderAsTrack, EveryTrackCommandRefusesTheRootAndFolders) {
  test_support::put(root_ / "Album" / "a.mp3", "not really audio");
  // With its index, so that any write of the cache would show in the snapshot.
  library::LibraryCacheV2 cache;
  cache.tracks = {record("Album/a.mp3")};
  library::rebuild_acoust_index(cache);
  store(cache);
  const std::string root = root_.string();
  const std::string album = (root_ / "Album").string();
  const std::string song = (root_ / "Album" / "a.mp3").string();
  // Each command's refusal carries the prefix of the step that would have met the folder.
  const std::string is_root = kPathIsLibraryRoot;
  const std::string is_folder = kPathIsFolder;

  struct Case {
    const char* command;
    json args;
    std::string reply;
  };
  const Case cases[] = {
      {"update_track_metadata",
       {{"absPath", root}, {"fileName", "evil"}},
       "ERR:open tag failed: " + is_root},
      {"update_track_metadata",
       {{"absPath", album}, {"title", "t"}},
       "ERR:open tag failed: " + is_folder},
      {"batch_update_metadata",
       {{"absPaths", {song, root}}, {"artist", "a"}},
       "ERR:open tag failed: " + is_root},
      {"batch_update_metadata",
       {{"absPaths", {album}}, {"album", "b"}},
       "ERR:open tag failed: " + is_folder},
      {"apply_cover_art",
       {{"absPath", root}, {"imageData", {0xFF, 0xD8, 0xFF}}},
       "ERR:读取文件失败: " + is_folder},
      {"move_track_to_directory",
       {{"absPath", root}, {"targetDir", album}},
       "ERR:move file failed: " + is_root},
      {"move_track_to_directory",
       {{"absPath", album}, {"targetDir", root}},
       "ERR:move file failed: " + is_folder},
      {"batch_rename_tracks",
       {{"items", {{{"absPath", root}, {"targetName", "evil2"}}}}},
       R"([{"absPath":")" + root +
           R"(","oldName":"","newName":"","expectedName":"","success":false,"hasConflict":false,)"
           R"("error":"rename failed: )" +
           kPathIsLibraryRoot + R"(","track":null}])"},
      {"delete_track_to_trash",
       {{"absPath", root}, {"deleteLyric", true}, {"libraryRoot", root}},
       "ERR:failed to move to trash: " + is_root},
      {"delete_track_to_trash",
       {{"absPath", album}, {"deleteLyric", false}, {"libraryRoot", root}},
       "ERR:failed to move to trash: " + is_folder},
      {"batch_delete_tracks",
       {{"absPaths", {root, album}}, {"deleteLyrics", true}, {"libraryRoot", root}},
       "ERR:部分文件删除失败:\n" + root + ": 删除失败 - " + kPathIsLibraryRoot + "\n" + album +
           ": 删除失败 - " + kPathIsFolder},
      {"add_track_to_playlist", {{"absPath", root}}, "ERR:" + is_root},
  };
  const auto before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    EXPECT_EQ(call(c.command, c.args), c.reply);
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_TRUE(fx_.host().fake_trash().trashed().empty());
}

}  // namespace
}  // namespace vedided::editing
