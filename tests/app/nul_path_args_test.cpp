// Every command that takes a path, through the whole command table: a path holding a NUL is
// refused while the arguments are read, naming the argument, and no file of the library changes
// (a system call would have ended the name at the NUL and acted on "song.mp3"). A new file name
// is no path: one holding a NUL fails by the name rule in the body, and in a batch only its item.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/command_tables.h"
#include "library/data_paths.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every file and folder under `dir` with its bytes (folders with none).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folder
  // iteration gives.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The folder mark makes a created or removed empty folder show up as a difference too.
    out[entry.path().string()] =
        entry.is_regular_file() ? test_support::slurp(entry.path()) : std::string("<dir>");
  }
  return out;
}

// A library with a song, notes and a CUE sheet, set as the root of a dispatcher over every command.
class NulArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(library::data_dir_path(root));
    test_support::put(root / "song.mp3", "audio bytes");
    test_support::put(root / "notes.txt", "notes");
    test_support::put(root / "disc.cue", "FILE \"song.mp3\" WAVE\n");
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    // XDG_CONFIG_HOME lies below base, so a settings file written through it is seen by
    // snapshot(base). The root is set here and not at construction, since fx is built before SetUp
    // makes the folders.
    ASSERT_TRUE(fx.state().library_root.set(root).ok());
  }

  // The order of these members matters: base is computed from tmp and root from base, and on
  // destruction fx goes before the folder it works in.
  test_support::TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  const fs::path root = base / "music";
  shell::testing::DispatchFixture fx{all_command_tables()};
};

TEST_F(NulArguments, PathsAreRefusedBeforeAnyFileWork) {
  const std::string song = (root / "song.mp3").string();
  const std::string r = root.string();
  // The length is given because a string built from the bare literal would end at the NUL and be
  // empty: one NUL plus four characters make 5. The whole text ends in .lrc, while its part before
  // the NUL names the real song.
  const std::string nul_song = song + std::string("\0.lrc", 5);
  const std::string nul_root = r + std::string("\0x", 2);
  const std::string nul_notes = (root / "notes.txt").string() + std::string("\0.lrc", 5);
  const std::string nul_cue = (root / "disc.cue").string() + std::string("\0.txt", 5);
  const json device = {{"deviceIp", "127.0.0.1"}, {"devicePort", 1}};
  // args is a copy, so device stays as it is for the next row.
  auto with = [](json args, const json& more) {
    args.update(more);
    return args;
  };

  // key is the top-level argument the reply must name, which may hold the NUL deeper inside:
  // save_settings names next for next.libraryRoot, and batch_rename_tracks names items.
  struct Case {
    const char* command;
    const char* key;
    json args;
  };
  // A command listed more than once carries the NUL in a different argument each time, so each
  // check is seen on its own. In batch_delete_tracks the bad path comes second in its list: a
  // command that acted on items while still reading them would already have deleted the song.
  const Case cases[] = {
      {"load_library_cache", "libraryRoot", {{"libraryRoot", nul_root}}},
      {"save_library_cache", "libraryRoot", {{"libraryRoot", nul_root}, {"cache", json::object()}}},
      {"save_settings", "next", {{"next", {{"libraryRoot", nul_root}}}}},
      {"read_tag_state", "libraryRoot", {{"libraryRoot", nul_root}}},
      {"write_tag_state", "libraryRoot", {{"libraryRoot", nul_root}, {"state", json::object()}}},
      {"scan_library_v2_command", "libraryRoot", {{"libraryRoot", nul_root}}},
      {"parse_cue_sheet_command", "cuePath", {{"cuePath", nul_cue}}},
      {"generate_acoust_id_command", "absPath", {{"absPath", nul_song}}},
      {"ensure_dir", "path", {{"path", (root / "new").string() + std::string("\0/x", 3)}}},
      {"open_folder", "absPath", {{"absPath", nul_song}}},
      {"open_file_properties", "absPath", {{"absPath", nul_song}}},
      {"file_exists", "path", {{"path", nul_song}}},
      {"delete_file", "path", {{"path", nul_song}}},
      {"read_text_file", "path", {{"path", nul_notes}}},
      {"write_text_file", "path", {{"path", nul_notes}, {"content", "overwritten"}}},
      {"get_cover_art", "absPath", {{"absPath", nul_song}}},
      {"apply_cover_art", "absPath", {{"absPath", nul_song}, {"imageData", {1, 2, 3}}}},
      {"update_track_metadata", "absPath", {{"absPath", nul_song}, {"title", "t"}}},
      {"batch_update_metadata", "absPaths", {{"absPaths", {nul_song}}, {"artist", "a"}}},
      {"batch_rename_tracks", "items", {{"items", {{{"absPath", nul_song}, {"targetName", "n"}}}}}},
      {"move_track_to_directory",
       "absPath",
       {{"absPath", nul_song}, {"targetDir", (root / "sub").string()}}},
      {"move_track_to_directory",
       "targetDir",
       {{"absPath", song}, {"targetDir", (root / "sub").string() + std::string("\0x", 2)}}},
      {"delete_track_to_trash",
       "absPath",
       {{"absPath", nul_song}, {"deleteLyric", true}, {"libraryRoot", r}}},
      {"delete_track_to_trash",
       "libraryRoot",
       {{"absPath", song}, {"deleteLyric", true}, {"libraryRoot", nul_root}}},
      {"batch_delete_tracks",
       "absPaths",
       {{"absPaths", {song, nul_song}}, {"deleteLyrics", true}, {"libraryRoot", r}}},
      {"batch_delete_tracks",
       "libraryRoot",
       {{"absPaths", {song}}, {"deleteLyrics", true}, {"libraryRoot", nul_root}}},
      {"add_track_to_playlist", "absPath", {{"absPath", nul_song}}},
      {"check_cue_for_audio_command", "audioPath", {{"audioPath", nul_song}}},
      {"calculate_duplicate_group_similarity", "filePaths", {{"filePaths", {song, nul_song}}}},
      {"ignore_duplicate_group",
       "filePaths",
       {{"groupId", "g"}, {"reason", "fileHash"}, {"filePaths", {nul_song}}}},
      {"wifi_start_sync_service", "libraryRoot", {{"libraryRoot", nul_root}}},
      {"wifi_send_file_to_device", "filePath",
       with(device, {{"filePath", nul_song}, {"relPath", "song.mp3"}})},
      {"wifi_send_file_to_device", "relPath",
       with(device, {{"filePath", song}, {"relPath", std::string("song.mp3\0x", 10)}})},
      {"wifi_download_file_from_device", "relPath",
       with(device,
            {{"relPath", std::string("a.mp3\0x", 7)}, {"savePath", "a.mp3"}, {"libraryRoot", r}})},
      {"wifi_download_file_from_device", "savePath",
       with(device, {{"relPath", "a.mp3"}, {"savePath", nul_song}, {"libraryRoot", r}})},
      {"wifi_download_file_from_device", "libraryRoot",
       with(device, {{"relPath", "a.mp3"}, {"savePath", "a.mp3"}, {"libraryRoot", nul_root}})},
      {"wifi_filter_new_phone_files", "libraryRoot", with(device, {{"libraryRoot", nul_root}})},
      {"wifi_get_library_files", "libraryRoot", {{"libraryRoot", nul_root}}},
      {"wifi_get_library_files",
       "filterDir",
       {{"libraryRoot", r}, {"filterDir", std::string("sub\0x", 5)}}},
      {"wifi_check_existing_files", "libraryRoot", {{"libraryRoot", nul_root}, {"relPaths", {}}}},
      {"wifi_check_existing_files",
       "relPaths",
       {{"libraryRoot", r}, {"relPaths", {std::string("song.mp3\0x", 10)}}}},
  };

  // One snapshot serves the whole loop, since no case may change anything.
  const auto before = snapshot(base);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.key);
    const std::string reply = fx.reply_text(c.command, c.args);
    const std::string prefix =
        std::string("ERR:invalid args `") + c.key + "` for command `" + c.command + "`: ";
    // rfind from position 0 can only match at the start, so this is a starts-with test. It ends
    // the test on a mismatch, as a command that got past its arguments may have changed the files
    // the later cases use.
    ASSERT_EQ(reply.rfind(prefix, 0), 0u) << reply;
    EXPECT_NE(reply.find("contains a NUL character"), std::string::npos) << reply;
    EXPECT_EQ(snapshot(base), before);
  }
}

TEST_F(NulArguments, NewNamesFailByTheNameRule) {
  const std::string song = (root / "song.mp3").string();
  const std::string notes = (root / "notes.txt").string();
  const std::string control = "file name contains invalid control characters";
  const std::string separators = "file name should not contain path separators";
  const auto before = snapshot(base);
  // A name without and one with an extension; the lengths 3 and 7 count the NUL.
  for (const std::string& name : {std::string("x\0y", 3), std::string("x\0y.mp3", 7)}) {
    SCOPED_TRACE(name);
    // The reply is compared whole: without the "invalid args" prefix of the test above, it shows
    // that the argument was read and the command itself refused the name.
    EXPECT_EQ(fx.reply_text("update_track_metadata", {{"absPath", song}, {"fileName", name}}),
              "ERR:" + control);
    EXPECT_EQ(snapshot(base), before);
  }

  // In a batch the item with such a name fails, and the others are renamed.
  struct Item {
    std::string path, target, error;
  };
  // The failing items come first, so the last one shows that the batch goes on after them. The
  // second name breaks both rules, with a NUL and slashes, and the separator error is the one
  // reported.
  const Item items[] = {
      {song, std::string("x\0y", 3), control},
      {song, std::string("n\0/../x", 7), separators},
      {notes, "renamed", ""},
  };
  json args = json::array();
  for (const Item& i : items) args.push_back({{"absPath", i.path}, {"targetName", i.target}});
  const json reply = json::parse(fx.reply_text("batch_rename_tracks", {{"items", args}}));
  // Asserted before the loop, because indexing a const json array past its end is undefined.
  ASSERT_EQ(reply.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reply[i]["success"], items[i].error.empty());
    // json() is null: a renamed item carries a null error, not an empty string.
    EXPECT_EQ(reply[i]["error"], items[i].error.empty() ? json() : json(items[i].error));
  }
  EXPECT_EQ(test_support::slurp(root / "song.mp3"), "audio bytes");
  // The target was given as "renamed" without an extension; the file keeps its old .txt.
  EXPECT_EQ(test_support::slurp(root / "renamed.txt"), "notes");
  EXPECT_FALSE(fs::exists(root / "notes.txt"));
}

}  // namespace
}  // namespace vedided::app
