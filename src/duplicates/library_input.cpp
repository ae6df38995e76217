/*
 * Turns the root held in AppState into an opened library folder, and that folder's library.json
 * into a parsed cache. A root that is not set is an error, whereas a cache that cannot be read is
 * an empty optional, which lets a caller answer with an empty result.
 */
#include "duplicates/library_input.h"

#include <utility>

#include "common/fs.h"
#include "common/text.h"
#include "library/cache_store.h"
#include "library/cache_update.h"

namespace vedided::duplicates {

Result<library::LibraryFolder> library_folder_of(shell::AppState& state) {
  Result<std::optional<std::filesystem::path>> root = state.library_root.get();
  if (!root) return std::move(root).take_error();
  if (!root->has_value()) return Error{"library root not set"};
  return library::LibraryFolder::open(std::move(**root), fs::system_env());
}

Result<std::optional<library::LibraryCacheV2>> read_duplicate_input(
    const library::LibraryFolder& folder) {
  Result<std::optional<fs::FileBuffer>> read = library::LibraryCacheCycle(folder).read_bytes();
  if (!read || !read->has_value()) return std::optional<library::LibraryCacheV2>();
  // Points into `read`, which has to outlive both the parse and the UTF-8 check below.
  const fs::FileBuffer* bytes = &**read;
  Result<library::LibraryCacheV2> cache =
      library::LibraryCacheV2::deserialize_nul_terminated(bytes->view());
  if (cache) return std::optional<library::LibraryCacheV2>(std::move(*cache));
  // The reader refuses text that is not UTF-8 too; such a file counts as unreadable.
  if (!text::is_valid_utf8(bytes->view())) return std::optional<library::LibraryCacheV2>();
  return Error{"parse cache failed: " + cache.error()};
}

}  // namespace vedided::duplicates
