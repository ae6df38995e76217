// The library cache as the tag-state migration sees it, read through load_library_cache, and the
// store functions that use it. Same thread and failure rules as tag_state_store.h.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "library/tag_state/tag_state_store.h"

namespace vedided::library {

// The keys of every track of `library_root`'s library.json (its legacy form converted); nothing
// without a file; load_library_cache's error text otherwise.
Result<std::optional<std::vector<CacheTrackKeys>>> library_cache_keys(
    std::string_view library_root);

// read_tag_state_internal and read_tag_state over the library's own cache.
Result<std::optional<LibraryStateV2>> read_tag_state_internal(std::string_view library_root);
Result<nlohmann::json> read_tag_state(std::string_view library_root);
// read_tag_state_beneath over the cache beneath the same folder.
Result<std::optional<LibraryStateV2>> read_tag_state_beneath(const LibraryFolder& folder,
                                                             fs::FsEnv& env = fs::system_env());

}  // namespace vedided::library
