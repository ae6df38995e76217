/*
 * Joins the library root, `_data` and a store's file name into paths, and gives the largest size
 * at which each store is read; it works on names alone and does not touch the disk.
 */
#include "library/data_paths.h"

namespace vedided::library {
namespace {

std::filesystem::path data_file(const std::filesystem::path& root, std::string_view name) {
  return data_dir_path(root) / name;
}

}  // namespace

// The match is exact and expects the bare file name: `fingerprints.json` gives 2 GiB, but
// `_data/fingerprints.json` would fall through to the library cache's 1 GiB.
std::size_t store_size_limit(std::string_view name) {
  if (name == kTagStateFileName || name == kLegacyTagStateFileName) return kMaxTagStateBytes;
  if (name == kFingerprintCacheFileName) return kMaxFingerprintCacheBytes;
  if (name == kIgnoredDuplicatesFileName) return kMaxIgnoredDuplicatesBytes;
  return kMaxLibraryCacheBytes;
}

std::filesystem::path data_dir_path(const std::filesystem::path& library_root) {
  return library_root / kDataDirName;
}

std::filesystem::path library_cache_path(const std::filesystem::path& library_root) {
  return data_file(library_root, kLibraryCacheFileName);
}

std::filesystem::path tag_state_path(const std::filesystem::path& library_root) {
  return data_file(library_root, kTagStateFileName);
}

std::filesystem::path fingerprint_cache_path(const std::filesystem::path& library_root) {
  return data_file(library_root, kFingerprintCacheFileName);
}

}  // namespace vedided::library
