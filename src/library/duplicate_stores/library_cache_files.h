// The library cache as the fingerprint migration sees it, read through load_library_cache beneath
// the same library folder, and load_fingerprint_cache over it. Same thread and failure rules as
// fingerprint_cache.h.
#pragma once

#include <optional>
#include <vector>

#include "library/duplicate_stores/fingerprint_cache.h"

namespace vedided::library {

// Each track's absPath and fileHash in list order; nothing when library.json is absent or cannot
// be read or parsed.
std::optional<std::vector<CacheTrackFile>> library_cache_files(const LibraryFolder& folder);

FingerprintMap load_fingerprint_cache(const LibraryFolder& folder);

}  // namespace vedided::library
