// Writes a library's library.json holding bare records of (fileHash, absPath): what the Wi-Fi
// duplicate checks read of a library.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "library/data_paths.h"
#include "library/library_cache.h"
#include "test_support/files.h"

namespace vedided::test_support {

using HashedTracks = std::vector<std::pair<std::string, std::string>>;  // (fileHash, absPath)

inline void write_hashed_cache(const std::filesystem::path& root, const HashedTracks& tracks) {
  library::LibraryCacheV2 cache;
  for (const auto& [hash, abs] : tracks) {
    library::TrackV2 t;
    t.abs_path = abs;
    t.file_hash = hash;
    cache.tracks.push_back(t);
  }
  std::string text;
  cache.serialize(text);
  put(library::library_cache_path(root), text);
}

}  // namespace vedided::test_support
