// The library cache as the fingerprint migration sees it, read through load_library_cache, and
// load_fingerprint_cache over it. Same thread and failure rules as fingerprint_cache.h.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "library/duplicate_stores/fingerprint_cache.h"

namespace vedided::library {

// Each track's absPath and fileHash in list order; nothing when library.json is absent or cannot
// be read or parsed.
std::optional<std::vector<CacheTrackFile>> library_cache_files(std::string_view library_root);

FingerprintMap load_fingerprint_cache(std::string_view library_root);

}  // namespace vedided::library
