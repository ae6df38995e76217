/*
 * Builds the table that ties the editing commands' names to the functions that do the work. Each
 * entry joins a name, a run mode, a lambda and the descriptions of its arguments. The lambdas
 * capture nothing: state, host services and decoded arguments arrive as parameters, and the lambda
 * adds the file environment or tag writer where the function takes one. Results and errors go back
 * as the called function returns them, apart from one command whose bare status is turned into a
 * boolean.
 */
#include "editing/commands.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "editing/batch_metadata.h"
#include "editing/batch_rename.h"
#include "editing/cover_art.h"
#include "editing/file_commands.h"
#include "editing/move_track.h"
#include "editing/playlist.h"
#include "editing/shell_commands.h"
#include "editing/track_metadata.h"
#include "editing/trash_delete.h"
#include "shell/arg_kinds.h"

namespace vedided::editing {

// The descriptions after each lambda stand in the order of its parameters, so the two lists must
// change together. For `delete_track_to_trash`, the app handle fills `app`, then "absPath",
// "deleteLyric" and "libraryRoot" fill the next three. The quoted keys are the names the caller
// uses, so renaming a C++ parameter is harmless while changing a key breaks callers.
std::vector<shell::CommandDescriptor> commands() {
  using shell::Runs;
  using Path = std::filesystem::path;
  // A braced list fills the vector by copying its elements, so a descriptor has to stay copyable.
  return {
      shell::make_command(
          "ensure_dir", Runs::kSync, [](std::string path) { return ensure_dir(Path(path)); },
          shell::path("path")),
      shell::make_command(
          "file_exists", Runs::kSync, [](std::string path) { return file_exists(Path(path)); },
          shell::path("path")),
      shell::make_command(
          "delete_file", Runs::kSync, [](std::string path) { return delete_file(Path(path)); },
          shell::path("path")),
      shell::make_command(
          "read_text_file", Runs::kSync,
          [](std::string path) { return read_text_file(Path(path)); }, shell::path("path")),
      shell::make_command(
          "write_text_file", Runs::kSync,
          [](std::string path, std::string content) {
            // Of the five plain file commands at the top of the list, this one alone is handed a
            // file environment.
            return write_text_file(Path(path), content, fs::system_env());
          },
          shell::path("path"), shell::text("content")),
      shell::make_command(
          "add_track_to_playlist", Runs::kSync,
          [](shell::AppState& state, std::string abs_path,
             std::optional<std::string> playlist_name) -> Result<bool> {
            Status added = add_track_to_playlist(state, abs_path, playlist_name, fs::system_env());
            // A status carries no value, so the error is moved out of it and becomes the error of
            // the `Result<bool>`.
            if (!added) return std::move(added).take_error();
            // Success is the only way to get here, so a caller sees true or an error, never false.
            return true;
          },
          shell::app_state(), shell::path("absPath"), shell::opt_text("playlistName")),
      shell::make_command(
          "move_track_to_directory", Runs::kSync,
          [](shell::AppState& state, std::string abs_path, std::string target_dir) {
            return move_track_to_directory(state, abs_path, target_dir, fs::system_env());
          },
          shell::app_state(), shell::path("absPath"), shell::path("targetDir")),
      shell::make_command(
          "batch_rename_tracks", Runs::kAsync,
          [](shell::AppState& state, shell::AppHandle app, std::vector<RenameItem> items) {
            // The one asynchronous entry, since it reports progress while it works. With 45 items,
            // events go out before items 0, 20, 40 and 44, then a last one with 45 of 45. An item
            // that cannot be renamed is reported in its own result and does not fail the call.
            return batch_rename_tracks(state, app.host().events(), items, fs::system_env());
          },
          shell::app_state(), shell::app_handle(), shell::record_list<RenameItem>("items")),
      shell::make_command(
          "delete_track_to_trash", Runs::kSync,
          [](shell::AppHandle app, std::string abs_path, bool delete_lyric,
             std::string library_root) {
            // The library root comes from the caller's arguments here, not from the application
            // state as in the rename and tag commands.
            return delete_track_to_trash(app.host().trash(), abs_path, delete_lyric, library_root,
                                         fs::system_env());
          },
          shell::app_handle(), shell::path("absPath"), shell::flag("deleteLyric"),
          shell::path("libraryRoot")),
      shell::make_command(
          "batch_delete_tracks", Runs::kSync,
          [](shell::AppHandle app, std::vector<std::string> abs_paths, bool delete_lyrics,
             std::string library_root,
             std::optional<std::map<std::string, std::string>> merge_tags_for) {
            // The optional map is passed on as it is, so an absent map stays distinct from an
            // empty one.
            return batch_delete_tracks(app.host().trash(), abs_paths, delete_lyrics, library_root,
                                       merge_tags_for, fs::system_env());
          },
          shell::app_handle(), shell::path_list("absPaths"), shell::flag("deleteLyrics"),
          shell::path("libraryRoot"), shell::opt_text_map("mergeTagsFor")),
      shell::make_command(
          "open_folder", Runs::kSync,
          [](shell::AppHandle app, std::string abs_path) {
            return open_folder(app.host().launcher(), abs_path);
          },
          shell::app_handle(), shell::path("absPath")),
      shell::make_command(
          "open_file_properties", Runs::kSync,
          [](shell::AppHandle app, std::string abs_path) {
            return open_file_properties(app.host().launcher(), abs_path);
          },
          shell::app_handle(), shell::path("absPath")),
      shell::make_command(
          "open_external_link", Runs::kSync,
          [](shell::AppHandle app, std::string url) {
            return open_external_link(app.host().launcher(), url);
          },
          shell::app_handle(), shell::text("url")),
      shell::make_command(
          "check_cue_for_audio_command", Runs::kSync,
          [](std::string audio_path) { return check_cue_for_audio(audio_path); },
          shell::path("audioPath")),
      shell::make_command(
          "update_track_metadata", Runs::kSync,
          [](shell::AppState& state, std::string abs_path, std::optional<std::string> title,
             std::optional<std::string> artist, std::optional<std::string> album,
             std::optional<std::string> year, std::optional<std::string> genre,
             std::optional<uint32_t> track_number, std::optional<std::string> file_name,
             std::optional<std::string> country, std::optional<std::string> artist_type,
             std::optional<std::string> artist_gender) {
            // The braces fill the update by position. Most of these values share the type optional
            // string, so swapping two neighbours, say country and artist type, would still compile
            // and put the text in the wrong field. Keep the order equal to that of
            // `TrackMetadataUpdate`.
            return update_track_metadata(
                state, TrackMetadataUpdate{std::move(abs_path), std::move(title), std::move(artist),
                                           std::move(album), std::move(year), std::move(genre),
                                           track_number, std::move(file_name), std::move(country),
                                           std::move(artist_type), std::move(artist_gender)});
          },
          shell::app_state(), shell::path("absPath"), shell::opt_text("title"),
          shell::opt_text("artist"), shell::opt_text("album"), shell::opt_text("year"),
          shell::opt_text("genre"), shell::opt_count("trackNumber"), shell::opt_text("fileName"),
          shell::opt_text("country"), shell::opt_text("artistType"),
          shell::opt_text("artistGender")),
      shell::make_command(
          "batch_update_metadata", Runs::kSync,
          [](shell::AppState& state, std::vector<std::string> abs_paths,
             std::optional<std::string> artist, std::optional<std::string> album) {
            // No file environment is passed, because the function takes it from the writer through
            // `env()`, which keeps its folder access and its saves on the same one. The reply can
            // be shorter than the list of paths: three paths with one missing file give at most
            // two records, so match them by path and not by position.
            return batch_update_metadata(state, abs_paths, artist, album,
                                         tags::taglib_tag_writer());
          },
          shell::app_state(), shell::path_list("absPaths"), shell::opt_text("artist"),
          shell::opt_text("album")),
      shell::make_command(
          "get_cover_art", Runs::kSync,
          [](shell::AppState& state, std::string abs_path) {
            return get_cover_art(state, abs_path);
          },
          shell::app_state(), shell::path("absPath")),
      shell::make_command(
          "apply_cover_art", Runs::kSync,
          [](shell::AppState& state, std::string abs_path, std::vector<uint8_t> image_data) {
            // Takes the same tag backend as `batch_update_metadata`, whereas reading a cover needs
            // only the state and the path.
            return apply_cover_art(state, abs_path, image_data, tags::taglib_tag_writer());
          },
          shell::app_state(), shell::path("absPath"), shell::bytes("imageData")),
  };
}

}  // namespace vedided::editing
