// The library cache as the tag-state migration sees it, read through load_library_cache beneath
// the same library folder, and the store functions that use it. Same thread and failure rules as
// tag_state_store.h.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "library/library_folder.h"
#include "library/tag_state/tag_state_store.h"

namespace vedided::library {

// The keys of every track of the folder's library.json (its legacy form converted); nothing
// without a file; load_library_cache's error text otherwise.
Result<std::optional<std::vector<CacheTrackKeys>>> library_cache_keys(const LibraryFolder& folder);

// read_tag_state_internal and read_tag_state over the library's own cache.
Result<std::optional<LibraryStateV2>> read_tag_state_internal(const LibraryFolder& folder);
Result<nlohmann::json> read_tag_state(const LibraryFolder& folder);

}  // namespace vedided::library
