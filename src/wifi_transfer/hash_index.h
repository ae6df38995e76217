// The library's content hashes: quick file hash -> absPath from `_data/library.json`, cached for
// one library-root text at a time. The file is read beneath the library folder (resolved from the
// text and opened once per call, data_file.h): a `_data` or library.json that is a link out of the
// library gives an empty index, one inside it is followed. The cache is read again when the file
// is replaced or its size or modification time changes; files that a pull writes do not enter it.
// Any thread; every call gets its own copy.
#pragma once

#include <string>
#include <unordered_map>

#include "library/library_folder.h"

namespace vedided::wifi {

using HashIndex = std::unordered_map<std::string, std::string>;

// The index for `root` (the text as given, not canonicalised), its file read through `env`. Never
// fails: a missing, unreadable or unparsable cache gives an empty map.
HashIndex library_hash_index(const std::string& root, fs::FsEnv& env);

// A freshly built map from the cache beneath the library folder `folder` (last track wins for a
// shared hash; empty hashes left out), which library_hash_index builds its index with. Logs a
// parse failure and the number of distinct hashes.
HashIndex load_library_hash_index(const library::LibraryFolder& folder);

}  // namespace vedided::wifi
