/*
 * Each command resolves the library folder first, then works on the stored list as a whole:
 * reading it, and for a change editing it in memory and writing it back in full. No list is kept
 * here between calls, so the file is the state the commands share. Group ids are compared as exact
 * strings.
 */
#include "duplicates/ignored_groups.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/clock.h"
#include "duplicates/library_input.h"
#include "library/data_file.h"
#include "library/data_paths.h"

namespace vedided::duplicates {
namespace {

bool has_group(const library::IgnoredDuplicatesList& list, const std::string& group_id) {
  return std::any_of(
      list.items.begin(), list.items.end(),
      [&](const library::IgnoredDuplicate& item) { return item.group_id == group_id; });
}

// Gives a failed write its own message prefix, followed by the store's text.
Status write_list(const library::LibraryFolder& folder,
                  const library::IgnoredDuplicatesList& list) {
  Status written = library::write_ignored_duplicates(folder, list);
  if (!written.ok()) return Error{"write failed: " + written.error()};
  return ok_status();
}

}  // namespace

Result<std::vector<library::IgnoredDuplicate>> get_ignored_duplicates(shell::AppState& state) {
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  return library::read_ignored_duplicates(*folder).items;
}

Status ignore_duplicate_group(shell::AppState& state, std::string group_id,
                              library::DuplicateReason reason,
                              std::vector<std::string> file_paths) {
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  library::IgnoredDuplicatesList list = library::read_ignored_duplicates(*folder);
  // Tested before anything is created or written, so ignoring a group twice keeps the first
  // reason, paths and time.
  if (has_group(list, group_id)) return ok_status();
  list.items.push_back({std::move(group_id), reason, std::move(file_paths), now_millis()});

  // Has to come before the write, which stores the list inside this folder.
  Status made = library::DataFile(*folder, library::kIgnoredDuplicatesFileName).make_data_folder();
  if (!made) return Error{"create dir failed: " + made.error()};
  return write_list(*folder, list);
}

Status unignore_duplicate_group(shell::AppState& state, const std::string& group_id) {
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  // Unlike the plain read used above, this one tells a file that cannot be read from an empty
  // list, so removing an id does not create a file where there was none.
  std::optional<library::IgnoredDuplicatesList> list =
      library::read_ignored_duplicates_if_present(*folder);
  if (!list) return ok_status();
  std::erase_if(list->items,
                [&](const library::IgnoredDuplicate& item) { return item.group_id == group_id; });
  return write_list(*folder, *list);
}

}  // namespace vedided::duplicates
