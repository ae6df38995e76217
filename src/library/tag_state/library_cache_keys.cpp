/*
 * Ties the tag-state store to the library's own cache. The one-argument reads pass
 * library_cache_keys as the loader, which the store calls only when a legacy document has to be
 * migrated.
 */
#include "library/tag_state/library_cache_keys.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "library/cache_store.h"

namespace vedided::library {

Result<std::optional<std::vector<CacheTrackKeys>>> library_cache_keys(const LibraryFolder& folder) {
  Result<std::optional<LibraryCacheV2>> cache = load_library_cache(folder);
  if (!cache) return std::move(cache).take_error();
  std::optional<std::vector<CacheTrackKeys>> keys;
  // The absence of a cache file is returned as such, distinct from a cache with an empty track
  // list.
  if (!cache->has_value()) return keys;
  keys.emplace();
  keys->reserve((*cache)->tracks.size());
  for (TrackV2& t : (*cache)->tracks) {
    keys->push_back({std::move(t.id), std::move(t.file_hash), std::move(t.acoust_id)});
  }
  return keys;
}

Result<std::optional<LibraryStateV2>> read_tag_state_internal(const LibraryFolder& folder) {
  return read_tag_state_internal(folder, library_cache_keys);
}

Result<nlohmann::json> read_tag_state(const LibraryFolder& folder) {
  return read_tag_state(folder, library_cache_keys);
}

}  // namespace vedided::library
