// A library's `_data/library.json` put in place and read back for a test through the product's own
// cycle (under the library's lock, beneath the library folder opened as a command opens it, on the
// system's file system). The `_data` folder must exist for a write.
#pragma once

#include <filesystem>
#include <optional>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/cache_update.h"
#include "library/library_cache.h"
#include "library/library_folder.h"

namespace vedided::test_support {

// The library folder that `library_root` (any spelling) names, opened as a command opens it.
inline library::LibraryFolder open_library(const std::filesystem::path& library_root) {
  return library::LibraryFolder::open_text(library_root, fs::system_env());
}

inline Status store_library_cache(const std::filesystem::path& library_root,
                                  const library::LibraryCacheV2& cache) {
  library::LibraryCacheCycle cycle(open_library(library_root));
  return cycle.write(cache);
}

// The current form of the library's cache as it stands; nothing without a file.
inline Result<std::optional<library::LibraryCacheV2>> read_library_cache(
    const std::filesystem::path& library_root) {
  return library::LibraryCacheCycle(open_library(library_root)).read();
}

}  // namespace vedided::test_support
