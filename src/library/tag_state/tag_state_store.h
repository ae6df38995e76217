// The tag-state store: velmora.tags.v2.json in the `_data` folder of a library root (the root text
// as the caller gives it, neither canonicalised nor checked), the one-way migration of the legacy
// velmora.tags.v1.json, and the bodies of the commands read_tag_state and write_tag_state.
// Synchronous, no lock (the commands run one at a time on the main thread); every call goes to
// the disk. Failures are the texts listed with each function; writes prints "[DEBUG BACKEND]"
// lines on the standard error stream.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/data_paths.h"
#include "library/library_folder.h"
#include "library/tag_state/library_state.h"

namespace vedided::library {

// The keys of one library-cache track that the migration resolves legacy keys with.
struct CacheTrackKeys {
  std::string id;
  std::string file_hash;
  std::string acoust_id;
};

// Loads the tracks of the library cache of `library_root`: nothing when the library has no cache
// file, else the tracks in list order, or the cache's own error text (passed on unchanged).
using CacheTracksLoader = std::function<Result<std::optional<std::vector<CacheTrackKeys>>>(
    std::string_view library_root)>;

// The new document for a legacy one: version 2, the legacy tag groups, each non-empty legacy
// assignment re-keyed to the acoustic id of the track whose id, file hash or acoustic id it names
// (merged per key, repeated tag ids once, unresolved entries dropped), everything else empty.
LibraryStateV2 migrate_legacy_tag_state(const LegacyLibraryStateV1& legacy,
                                        const std::vector<CacheTrackKeys>& tracks);

// The stored document; nothing when neither file exists; a legacy file alone is migrated and the
// result written first. Errors: "read tag state failed: {}", "parse tag state failed: {}",
// "read legacy tag state failed: {}", "parse legacy tag state failed: {}", the cache loader's
// texts and those of write_tag_state_internal.
Result<std::optional<LibraryStateV2>> read_tag_state_internal(std::string_view library_root,
                                                              const CacheTracksLoader& load_cache);

// Creates <root>/_data with every missing folder above it and replaces the tag-state file with the
// pretty-printed document (atomically: a temporary file renamed over it). Errors:
// "create cache dir failed: {}", "serialize tag state failed: {}", "write tag state failed: {}".
Status write_tag_state_internal(std::string_view library_root, const LibraryStateV2& state);

// The same two beneath the library folder that the command opened at its start: every file of
// `_data` is reached beneath its descriptor (cache_file_beneath.h), so a root swapped for a link
// meanwhile is neither read nor written. `load_cache` is called with the folder's path.
Result<std::optional<LibraryStateV2>> read_tag_state_beneath(const LibraryFolder& folder,
                                                             const CacheTracksLoader& load_cache,
                                                             fs::FsEnv& env = fs::system_env());
Status write_tag_state_beneath(const LibraryFolder& folder, const LibraryStateV2& state,
                               fs::FsEnv& env = fs::system_env());

// Command read_tag_state: the document as a JSON value (every object's keys in ascending byte
// order), or null when the library has neither file.
Result<nlohmann::json> read_tag_state(std::string_view library_root,
                                      const CacheTracksLoader& load_cache);

// Command write_tag_state: checks `state` as a LibraryStateV2 ("deserialize state failed: {}")
// and stores the typed document (keys outside the form dropped, missing optional parts empty).
Status write_tag_state(std::string_view library_root, const nlohmann::json& state);

}  // namespace vedided::library
