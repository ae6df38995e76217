/*
 * Both checks load their input through read_check_input and group it with group_duplicate_tracks;
 * they differ in the output. find_all_duplicates moves the track records into its result, while
 * find_all_duplicates_reply leaves the list in place and writes JSON from positions in it. A
 * library without a readable cache counts as success with no groups, apart from the error path.
 */
#include "duplicates/duplicate_check.h"

#include <string>
#include <utility>

#include "duplicates/duplicate_reply.h"
#include "duplicates/library_input.h"
#include "library/duplicate_stores/ignored_duplicates.h"
#include "library/duplicate_stores/library_cache_files.h"

namespace vedided::duplicates {

Result<std::optional<CheckInput>> read_check_input(shell::AppState& state) {
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  Result<std::optional<library::LibraryCacheV2>> cache = read_duplicate_input(*folder);
  if (!cache) return std::move(cache).take_error();
  if (!cache->has_value()) return std::optional<CheckInput>();

  // The folder and tracks now belong to `in`; the moved-from locals must not be read again, so
  // later steps use in.folder.
  CheckInput in{std::move(*folder), std::move((*cache)->tracks), {}, 0};
  in.ignored = ignored_group_ids(library::read_ignored_duplicates(in.folder));
  // Dropped once attached: the tracks hold their own copies of the codes.
  const library::FingerprintMap prints = library::load_fingerprint_cache(in.folder);
  in.cached_prints = prints.size();
  attach_cached_fingerprints(in.tracks, prints);
  return std::optional<CheckInput>(std::move(in));
}

Result<DuplicateCheckResult> find_all_duplicates(shell::AppState& state) {
  Result<std::optional<CheckInput>> in = read_check_input(state);
  if (!in) return std::move(in).take_error();
  if (!in->has_value()) return DuplicateCheckResult{};
  PlacedGroups groups = group_duplicate_tracks((*in)->tracks, (*in)->ignored);
  // The groups refer to tracks by position, so grouping has to finish before the list is moved
  // away.
  return take_group_records(std::move((*in)->tracks), std::move(groups));
}

Result<shell::JsonText> find_all_duplicates_reply(shell::AppState& state) {
  Result<std::optional<CheckInput>> in = read_check_input(state);
  if (!in) return std::move(in).take_error();
  if (!in->has_value()) return shell::JsonText{duplicate_reply_text({}, {})};
  const std::vector<TrackV2>& tracks = (*in)->tracks;
  return shell::JsonText{
      duplicate_reply_text(tracks, group_duplicate_tracks(tracks, (*in)->ignored))};
}

}  // namespace vedided::duplicates
