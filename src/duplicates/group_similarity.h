// calculate_duplicate_group_similarity: the relations between the library tracks of a chosen set
// of files, each fingerprinted afresh one after another on the calling thread (main thread).
// Nothing is read from or written to the fingerprint cache, and nothing is stored.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "duplicates/duplicate_records.h"
#include "scan/scan_env.h"
#include "shell/app_state.h"

namespace vedided::duplicates {

// The tracks whose absPath is one of `file_paths` (byte for byte; first occurrence only; of
// tracks sharing one path the last in library order), in the order of the paths, related by
// calculate_file_relations: keys and otherFileIndex are positions among them. Empty for fewer than
// two paths (the root is not consulted) or two tracks found, and without a readable library.json.
// A file that fails to fingerprint still relates by hash, acoustic id or song. Errors: "state
// poisoned", "library root not set", "parse cache failed: {}". `fingerprint` empty: the real one.
Result<FileRelations> calculate_duplicate_group_similarity(
    shell::AppState& state, const std::vector<std::string>& file_paths,
    const scan::FingerprintFn& fingerprint = {});

}  // namespace vedided::duplicates
