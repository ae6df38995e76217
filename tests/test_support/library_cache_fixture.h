// A library's `_data/library.json` put in place for a test through the product's one writer of the
// file (a cache cycle under the library's lock). The `_data` folder must exist.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "library/cache_update.h"
#include "library/library_cache.h"

namespace vedided::test_support {

inline Status store_library_cache(const std::filesystem::path& library_root,
                                  const library::LibraryCacheV2& cache) {
  library::LibraryCacheCycle cycle(library::resolve_cycle_root(library_root));
  return cycle.write(cache);
}

}  // namespace vedided::test_support
