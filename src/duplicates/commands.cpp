/*
 * Binds the command names the page uses to the functions that answer them, with how each one runs
 * and where its arguments come from. The argument kinds listed after a callable match its
 * parameters by position. The two acoustic-id commands load the library's cache through
 * index_input and then query its stored index, while the others hand over to functions that take
 * the state themselves.
 */
#include "duplicates/commands.h"

#include <string>
#include <utility>

#include "duplicates/acoust_id_groups.h"
#include "duplicates/check_with_progress.h"
#include "duplicates/detection_report.h"
#include "duplicates/duplicate_check.h"
#include "duplicates/group_similarity.h"
#include "duplicates/ignored_groups.h"
#include "duplicates/library_input.h"
#include "shell/arg_kinds.h"

namespace vedided::duplicates {
namespace {

// The cache of the state's library for the index questions; nothing for a library without one.
Result<std::optional<library::LibraryCacheV2>> index_input(shell::AppState& state) {
  // Callers have three outcomes to tell apart: an error from finding the folder or reading the
  // cache, a success holding no cache, and a success holding one.
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  return read_duplicate_input(*folder);
}

}  // namespace

std::vector<shell::CommandDescriptor> commands() {
  using shell::Runs;
  // Adding, removing or reordering a parameter of a bound function needs the same change in its
  // argument list here. The quoted names are the keys of the page's arguments, so renaming one
  // also affects the page.
  return {
      shell::make_command("find_all_duplicates", Runs::kSync, find_all_duplicates_reply,
                          shell::app_state()),
      shell::make_command(
          "find_all_duplicates_with_progress", Runs::kAsync,
          [](shell::AppState& state, shell::AppHandle app) {
            // Calling through a lambda lets the default environment apply, since a function
            // pointer carries no default arguments: one worker per logical processor and the
            // standard fingerprint function. The lambda also narrows the app handle down to its
            // event sink.
            return find_all_duplicates_with_progress_reply(state, app.host().events());
          },
          shell::app_state(), shell::app_handle()),
      shell::make_command(
          "find_duplicate_tracks", Runs::kSync,
          [](shell::AppState& state) -> Result<std::vector<AcoustIdGroup>> {
            Result<std::optional<library::LibraryCacheV2>> cache = index_input(state);
            if (!cache) return std::move(cache).take_error();
            // A library without a cache answers with an empty list, not an error. This test must
            // come before the double dereference below, where the first star opens the result and
            // the second the optional.
            if (!cache->has_value()) return std::vector<AcoustIdGroup>{};
            // The cache is a local of this lambda and is gone when it returns, which is why the
            // groups must hold copies and not pointers into it.
            return acoust_id_duplicate_groups(**cache);
          },
          shell::app_state()),
      shell::make_command(
          "get_track_versions", Runs::kSync,
          [](shell::AppState& state, std::string acoust_id) -> Result<std::vector<TrackV2>> {
            Result<std::optional<library::LibraryCacheV2>> cache = index_input(state);
            if (!cache) return std::move(cache).take_error();
            if (!cache->has_value()) return std::vector<TrackV2>{};
            // The id is matched exactly as the page sent it, with no trimming here. It is passed
            // on as a view of the lambda's own string, which lives until the call is done.
            return track_versions(**cache, acoust_id);
          },
          shell::app_state(), shell::text("acoustId")),
      shell::make_command("get_ignored_duplicates", Runs::kSync, get_ignored_duplicates,
                          shell::app_state()),
      shell::make_command("ignore_duplicate_group", Runs::kSync, ignore_duplicate_group,
                          shell::app_state(), shell::text("groupId"),
                          shell::record<library::DuplicateReason>(
                              "reason", &library::DuplicateReason::from_argument),
                          shell::path_list("filePaths")),
      shell::make_command("unignore_duplicate_group", Runs::kSync, unignore_duplicate_group,
                          shell::app_state(), shell::text("groupId")),
      shell::make_command(
          "calculate_duplicate_group_similarity", Runs::kSync,
          [](shell::AppState& state, std::vector<std::string> file_paths) {
            return calculate_duplicate_group_similarity(state, file_paths);
          },
          shell::app_state(), shell::path_list("filePaths")),
      shell::make_command("test_duplicate_detection", Runs::kSync, test_duplicate_detection,
                          shell::app_state()),
  };
}

}  // namespace vedided::duplicates
