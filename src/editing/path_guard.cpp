#include "editing/path_guard.h"

#include "common/fs.h"
#include "common/text.h"

namespace vedided::editing {

Result<std::filesystem::path> canonical_page_path(std::string_view page_path) {
  auto canonical = fs::canonical_path(std::filesystem::path(std::string(page_path)));
  if (!canonical.ok()) return Error{"canonicalize failed: " + canonical.error()};
  if (!text::is_valid_utf8(canonical->native())) return Error{kPathNotUtf8};
  return canonical;
}

}  // namespace vedided::editing
