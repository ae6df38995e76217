// The files a library keeps in its `_data` folder, named once. The root is taken as the caller
// gives it (neither canonicalised nor checked); a separator is inserted unless the root ends in
// one. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vedided::library {

inline constexpr std::string_view kDataDirName = "_data";
inline constexpr std::string_view kLibraryCacheFileName = "library.json";
inline constexpr std::string_view kTagStateFileName = "velmora.tags.v2.json";
inline constexpr std::string_view kLegacyTagStateFileName = "velmora.tags.v1.json";
inline constexpr std::string_view kFingerprintCacheFileName = "fingerprints.json";
inline constexpr std::string_view kIgnoredDuplicatesFileName = "ignored_duplicates.json";

// The largest store file that is read, by file name. Far above what any real library writes (the
// tag state takes about 1 MB per 12,500 tagged tracks, the library cache about 1 MB per 2,000
// tracks, the fingerprint cache about 1 MB per 100 fingerprints), so that a damaged or foreign
// file is refused with "File too large" instead of taking the memory the application needs.
inline constexpr std::size_t kMaxTagStateBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxLibraryCacheBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxFingerprintCacheBytes = std::size_t{2} << 30;
inline constexpr std::size_t kMaxIgnoredDuplicatesBytes = std::size_t{64} << 20;
// The bound of the store `name` (kMaxLibraryCacheBytes for a name that is not a store's).
std::size_t store_size_limit(std::string_view name);

// <root>/_data.
std::filesystem::path data_dir_path(const std::filesystem::path& library_root);

// <root>/_data/library.json.
std::filesystem::path library_cache_path(const std::filesystem::path& library_root);
// <root>/_data/velmora.tags.v2.json.
std::filesystem::path tag_state_path(const std::filesystem::path& library_root);
// <root>/_data/fingerprints.json.
std::filesystem::path fingerprint_cache_path(const std::filesystem::path& library_root);

}  // namespace vedided::library
