// The tag-state store: velmora.tags.v2.json in the `_data` folder of a library, the one-way
// migration of the legacy velmora.tags.v1.json, and the bodies of the commands read_tag_state and
// write_tag_state. Each works beneath the library folder that its command opened once
// (library_folder.h), as every store of `_data` does (data_file.h): a link that stays inside the
// library is followed, one out of it is refused with kDataOutsideLibrary. Paths in diagnostics
// are the folder's text (the page's root text as given). Synchronous, no lock (the commands run
// one at a time on the main thread); every call goes to the disk. Failures are the texts listed
// with each function; writes print "[DEBUG BACKEND]" lines on the standard error stream.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/library_folder.h"
#include "library/tag_state/library_state.h"

namespace vedided::library {

// The keys of one library-cache track that the migration resolves legacy keys with.
struct CacheTrackKeys {
  std::string id;
  std::string file_hash;
  std::string acoust_id;
};

// Loads the tracks of the library cache beneath `folder`: nothing when the library has no cache
// file, else the tracks in list order, or the cache's own error text (passed on unchanged).
using CacheTracksLoader =
    std::function<Result<std::optional<std::vector<CacheTrackKeys>>>(const LibraryFolder& folder)>;

// The new document for a legacy one: version 2, the legacy tag groups, each non-empty legacy
// assignment re-keyed to the acoustic id of the track whose id, file hash or acoustic id it names
// (merged per key, repeated tag ids once, unresolved entries dropped), everything else empty.
LibraryStateV2 migrate_legacy_tag_state(const LegacyLibraryStateV1& legacy,
                                        const std::vector<CacheTrackKeys>& tracks);

// The stored document; nothing when neither file exists; a legacy file alone is migrated and the
// result written first. Errors: "read tag state failed: {}", "parse tag state failed: {}",
// "read legacy tag state failed: {}", "parse legacy tag state failed: {}", the cache loader's
// texts and those of write_tag_state_internal.
Result<std::optional<LibraryStateV2>> read_tag_state_internal(const LibraryFolder& folder,
                                                              const CacheTracksLoader& load_cache);

// Makes `_data` when it is missing and replaces the tag-state file with the pretty-printed
// document (atomically: a temporary file renamed over it). Errors: "create cache dir failed: {}"
// (the library folder's failure to open or make included), "serialize tag state failed: {}",
// "write tag state failed: {}".
Status write_tag_state_internal(const LibraryFolder& folder, const LibraryStateV2& state);

// Command read_tag_state over the folder the command opened: the document as a JSON value (every
// object's keys in ascending byte order), or null when the library has neither file.
Result<nlohmann::json> read_tag_state(const LibraryFolder& folder,
                                      const CacheTracksLoader& load_cache);

// Command write_tag_state: checks `state` as a LibraryStateV2 ("deserialize state failed: {}";
// nothing is made or written then), makes the library folder `library_root` (the page's text)
// with every missing folder above it, opens it once and stores the typed document beneath it
// (keys outside the form dropped, missing optional parts empty).
Status write_tag_state(std::string_view library_root, const nlohmann::json& state, fs::FsEnv& env);

}  // namespace vedided::library
