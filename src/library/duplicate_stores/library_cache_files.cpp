/*
 * Supplies the paths and file hashes of the library cache to the fingerprint loader, which
 * receives library_cache_files as a function to call.
 */
#include "library/duplicate_stores/library_cache_files.h"

#include <utility>

#include "library/cache_store.h"

namespace vedided::library {

std::optional<std::vector<CacheTrackFile>> library_cache_files(const LibraryFolder& folder) {
  Result<std::optional<LibraryCacheV2>> cache = load_library_cache(folder);
  // A failed load and an absent cache both end here, while a cache without tracks gives an empty
  // list instead.
  if (!cache || !cache->has_value()) return std::nullopt;
  std::vector<CacheTrackFile> files;
  files.reserve((*cache)->tracks.size());
  for (TrackV2& t : (*cache)->tracks) {
    files.push_back({std::move(t.abs_path), std::move(t.file_hash)});
  }
  return files;
}

FingerprintMap load_fingerprint_cache(const LibraryFolder& folder) {
  return load_fingerprint_cache(folder, library_cache_files);
}

}  // namespace vedided::library
