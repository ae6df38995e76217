/*
 * Supplies the checks behind the header's guard templates: the page's text is made canonical
 * before the root lock is taken, then the folder test and the choice of root spelling run under
 * it.
 */
#include "editing/path_guard.h"

#include <sys/stat.h>

#include <system_error>

#include "common/fs.h"
#include "common/text.h"

namespace vedided::editing {

Result<std::filesystem::path> canonical_page_path(std::string_view page_path) {
  auto canonical = fs::canonical_path(std::filesystem::path(std::string(page_path)));
  if (!canonical.ok()) return Error{"canonicalize failed: " + canonical.error()};
  if (!text::is_valid_utf8(canonical->native())) return Error{kPathNotUtf8};
  return canonical;
}

Status refuse_folder(const std::filesystem::path& path, const std::filesystem::path* root) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ok_status();
  std::error_code ec;
  // equivalent compares the folders themselves, not their text, so another route to the root is
  // still recognised; if the comparison fails, the path is reported as an ordinary folder.
  if (root != nullptr && std::filesystem::equivalent(path, *root, ec) && !ec) {
    return Error{kPathIsLibraryRoot};
  }
  return Error{kPathIsFolder};
}

std::filesystem::path spelled_root_of(const Result<std::optional<shell::GivenLibraryRoot>>& given,
                                      const std::filesystem::path& canonical_root) {
  if (given.ok() && *given && (*given)->canonical == canonical_root) return (*given)->text;
  return canonical_root;
}

}  // namespace vedided::editing
