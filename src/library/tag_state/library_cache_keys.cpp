#include "library/tag_state/library_cache_keys.h"

#include <utility>

#include "library/cache_store.h"

namespace vedided::library {
namespace {

Result<std::optional<std::vector<CacheTrackKeys>>> keys_of(
    Result<std::optional<LibraryCacheV2>> cache) {
  if (!cache) return std::move(cache).take_error();
  std::optional<std::vector<CacheTrackKeys>> keys;
  if (!cache->has_value()) return keys;
  keys.emplace();
  keys->reserve((*cache)->tracks.size());
  for (TrackV2& t : (*cache)->tracks) {
    keys->push_back({std::move(t.id), std::move(t.file_hash), std::move(t.acoust_id)});
  }
  return keys;
}

}  // namespace

Result<std::optional<std::vector<CacheTrackKeys>>> library_cache_keys(
    std::string_view library_root) {
  return keys_of(load_library_cache(std::filesystem::path(std::string(library_root))));
}

Result<std::optional<LibraryStateV2>> read_tag_state_internal(std::string_view library_root) {
  return read_tag_state_internal(library_root, library_cache_keys);
}

Result<std::optional<LibraryStateV2>> read_tag_state_beneath(const LibraryFolder& folder,
                                                             fs::FsEnv& env) {
  return read_tag_state_beneath(
      folder, [&](std::string_view) { return keys_of(load_library_cache(folder)); }, env);
}

Result<nlohmann::json> read_tag_state(std::string_view library_root) {
  return read_tag_state(library_root, library_cache_keys);
}

}  // namespace vedided::library
