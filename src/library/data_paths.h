// The files a library keeps in its `_data` folder, named once. The root is taken as the caller
// gives it (neither canonicalised nor checked); a separator is inserted unless the root ends in
// one. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace vedided::library {

inline constexpr std::string_view kDataDirName = "_data";
inline constexpr std::string_view kLibraryCacheFileName = "library.json";
inline constexpr std::string_view kTagStateFileName = "velmora.tags.v2.json";
inline constexpr std::string_view kLegacyTagStateFileName = "velmora.tags.v1.json";
inline constexpr std::string_view kFingerprintCacheFileName = "fingerprints.json";
inline constexpr std::string_view kIgnoredDuplicatesFileName = "ignored_duplicates.json";

// <root>/_data.
std::filesystem::path data_dir_path(const std::filesystem::path& library_root);

// <root>/_data/library.json.
std::filesystem::path library_cache_path(const std::filesystem::path& library_root);
// <root>/_data/velmora.tags.v2.json.
std::filesystem::path tag_state_path(const std::filesystem::path& library_root);
// <root>/_data/fingerprints.json.
std::filesystem::path fingerprint_cache_path(const std::filesystem::path& library_root);

}  // namespace vedided::library
