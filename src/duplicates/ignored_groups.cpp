#include "duplicates/ignored_groups.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "common/clock.h"
#include "duplicates/library_input.h"
#include "library/data_paths.h"

namespace vedided::duplicates {
namespace {

bool has_group(const library::IgnoredDuplicatesList& list, const std::string& group_id) {
  return std::any_of(
      list.items.begin(), list.items.end(),
      [&](const library::IgnoredDuplicate& item) { return item.group_id == group_id; });
}

Status write_list(const std::string& root, const library::IgnoredDuplicatesList& list) {
  Status written = library::write_ignored_duplicates(root, list);
  if (!written.ok()) return Error{"write failed: " + written.error()};
  return ok_status();
}

}  // namespace

Result<std::vector<library::IgnoredDuplicate>> get_ignored_duplicates(shell::AppState& state) {
  Result<std::filesystem::path> root = library_root_of(state);
  if (!root) return std::move(root).take_error();
  return library::read_ignored_duplicates(root->string()).items;
}

Status ignore_duplicate_group(shell::AppState& state, std::string group_id,
                              library::DuplicateReason reason,
                              std::vector<std::string> file_paths) {
  Result<std::filesystem::path> root = library_root_of(state);
  if (!root) return std::move(root).take_error();
  const std::string root_text = root->string();
  library::IgnoredDuplicatesList list = library::read_ignored_duplicates(root_text);
  if (has_group(list, group_id)) return ok_status();
  list.items.push_back({std::move(group_id), reason, std::move(file_paths), now_millis()});

  std::error_code ec;
  std::filesystem::create_directories(library::ignored_duplicates_path(*root).parent_path(), ec);
  if (ec) return Error{"create dir failed: " + ec.message()};
  return write_list(root_text, list);
}

Status unignore_duplicate_group(shell::AppState& state, const std::string& group_id) {
  Result<std::filesystem::path> root = library_root_of(state);
  if (!root) return std::move(root).take_error();
  const std::string root_text = root->string();
  std::optional<library::IgnoredDuplicatesList> list =
      library::read_ignored_duplicates_if_present(root_text);
  if (!list) return ok_status();
  std::erase_if(list->items,
                [&](const library::IgnoredDuplicate& item) { return item.group_id == group_id; });
  return write_list(root_text, *list);
}

}  // namespace vedided::duplicates
