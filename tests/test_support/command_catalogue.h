// The page's catalogue of its 59 commands: each name, whether it runs on the main thread or as a
// task, and the argument keys the command reads, in reading order (injected values have no key).
// Test data only; the assembled command tables are checked against it.
#pragma once

#include <string>
#include <vector>

#include "shell/command.h"

namespace vedided::test_support {

// Holds the expected shape of a command as plain data, one row per command, for tests to compare
// with the real tables. The struct is an aggregate with no constructor, so each row below fills
// name, runs and keys by position; reordering the members means rewriting the rows. Nothing here
// registers or calls a command, and nothing checks the rows against each other, so a duplicated or
// misspelt row shows only in a test that compares them.
struct CatalogueEntry {
  // Points at a string literal, which lives as long as the program and is not freed. Compare it as
  // text, since == between two const char* compares addresses.
  const char* name;
  // Stated row by row because the name does not settle it: find_all_duplicates is kSync while
  // find_all_duplicates_with_progress is kAsync, and the wifi_ commands are split between both.
  shell::Runs runs;
  // Empty for a command that reads no keyed argument. Spelling counts: delete_track_to_trash reads
  // "deleteLyric", batch_delete_tracks "deleteLyrics".
  std::vector<std::string> keys;
};

// The array length comes from the rows, so a new command needs only a new row here, though the
// count in the header comment must then be changed by hand. It is const rather than constexpr
// because the key vectors allocate, and inline so that several test files can include the header
// and share one array. Keep a single pair of braces around the keys: {"path", "content"} makes two
// strings, but {{"path", "content"}} would take the two pointers as the begin and end of one
// string, which is undefined behaviour.
inline const CatalogueEntry kCommandCatalogue[] = {
    {"media_base_url", shell::Runs::kSync, {}},
    {"load_settings", shell::Runs::kSync, {}},
    {"save_settings", shell::Runs::kSync, {"next"}},
    {"pick_library_dir", shell::Runs::kSync, {}},
    {"load_library_cache", shell::Runs::kSync, {"libraryRoot"}},
    {"save_library_cache", shell::Runs::kSync, {"libraryRoot", "cache"}},
    {"read_tag_state", shell::Runs::kSync, {"libraryRoot"}},
    {"write_tag_state", shell::Runs::kSync, {"libraryRoot", "state"}},
    {"scan_library_v2_command", shell::Runs::kAsync, {"libraryRoot"}},
    {"parse_cue_sheet_command", shell::Runs::kSync, {"cuePath"}},
    {"generate_acoust_id_command", shell::Runs::kSync, {"absPath"}},
    {"ensure_dir", shell::Runs::kSync, {"path"}},
    {"open_folder", shell::Runs::kSync, {"absPath"}},
    {"open_file_properties", shell::Runs::kSync, {"absPath"}},
    {"open_external_link", shell::Runs::kSync, {"url"}},
    {"file_exists", shell::Runs::kSync, {"path"}},
    {"delete_file", shell::Runs::kSync, {"path"}},
    {"read_text_file", shell::Runs::kSync, {"path"}},
    {"write_text_file", shell::Runs::kSync, {"path", "content"}},
    {"get_cover_art", shell::Runs::kSync, {"absPath"}},
    {"apply_cover_art", shell::Runs::kSync, {"absPath", "imageData"}},
    {"update_track_metadata",
     shell::Runs::kSync,
     {"absPath", "title", "artist", "album", "year", "genre", "trackNumber", "fileName", "country",
      "artistType", "artistGender"}},
    {"batch_update_metadata", shell::Runs::kSync, {"absPaths", "artist", "album"}},
    {"batch_rename_tracks", shell::Runs::kAsync, {"items"}},
    {"move_track_to_directory", shell::Runs::kSync, {"absPath", "targetDir"}},
    {"delete_track_to_trash", shell::Runs::kSync, {"absPath", "deleteLyric", "libraryRoot"}},
    {"batch_delete_tracks",
     shell::Runs::kSync,
     {"absPaths", "deleteLyrics", "libraryRoot", "mergeTagsFor"}},
    {"add_track_to_playlist", shell::Runs::kSync, {"absPath", "playlistName"}},
    {"check_cue_for_audio_command", shell::Runs::kSync, {"audioPath"}},
    {"find_all_duplicates", shell::Runs::kSync, {}},
    {"find_all_duplicates_with_progress", shell::Runs::kAsync, {}},
    {"find_duplicate_tracks", shell::Runs::kSync, {}},
    {"get_track_versions", shell::Runs::kSync, {"acoustId"}},
    {"calculate_duplicate_group_similarity", shell::Runs::kSync, {"filePaths"}},
    {"ignore_duplicate_group", shell::Runs::kSync, {"groupId", "reason", "filePaths"}},
    {"unignore_duplicate_group", shell::Runs::kSync, {"groupId"}},
    {"get_ignored_duplicates", shell::Runs::kSync, {}},
    {"test_duplicate_detection", shell::Runs::kSync, {}},
    {"search_online_metadata", shell::Runs::kAsync, {"title", "artist", "duration"}},
    {"lookup_artist_metadata", shell::Runs::kAsync, {"artistMbid"}},
    {"search_artist_info_by_name", shell::Runs::kAsync, {"artistName"}},
    {"download_cover_image", shell::Runs::kAsync, {"url"}},
    {"search_lyrics", shell::Runs::kAsync, {"trackName", "artistName", "duration"}},
    {"search_discogs", shell::Runs::kAsync, {"title", "artist"}},
    {"call_ai_tagging", shell::Runs::kAsync, {"request"}},
    {"call_ai_tagging_single", shell::Runs::kAsync, {"request"}},
    {"call_ai_translate_lyric", shell::Runs::kAsync, {"request"}},
    {"wifi_start_sync_service", shell::Runs::kAsync, {"libraryRoot"}},
    {"wifi_stop_sync_service", shell::Runs::kAsync, {}},
    {"wifi_scan_nearby_devices", shell::Runs::kAsync, {}},
    {"wifi_connect_to_device", shell::Runs::kAsync, {"deviceId", "deviceIp", "devicePort"}},
    {"wifi_fetch_remote_manifest", shell::Runs::kAsync, {"deviceIp", "devicePort"}},
    {"wifi_send_file_to_device",
     shell::Runs::kAsync,
     {"deviceIp", "devicePort", "filePath", "relPath"}},
    {"wifi_download_file_from_device",
     shell::Runs::kAsync,
     {"deviceIp", "devicePort", "relPath", "savePath", "libraryRoot", "skipIfExists"}},
    {"wifi_filter_new_phone_files", shell::Runs::kAsync, {"deviceIp", "devicePort", "libraryRoot"}},
    {"wifi_get_library_files", shell::Runs::kSync, {"libraryRoot", "filterDir"}},
    {"wifi_check_existing_files", shell::Runs::kSync, {"libraryRoot", "relPaths"}},
    {"wifi_get_sync_progress", shell::Runs::kSync, {}},
    {"wifi_set_sync_progress", shell::Runs::kSync, {"progress"}},
};

}  // namespace vedided::test_support
