// The one guard between a peer's transfer-relative path and the disk: maps it to a path under the
// library root, in read mode (the file must exist inside the root, found by descriptor beneath
// the root opened without following a link) or write mode (its folders are created inside the
// root). Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

// The root as given joined with the cleaned path (not canonical). A caller that opens the file
// should use find_sync_file instead, which gives what was found rather than a name to look up.
// Errors: "invalid path", "canonicalize root failed: {}", "path escape blocked", "create dir
// failed: {}", "canonicalize parent failed: {}", "canonicalize file failed: {}". Write mode checks
// the deepest existing ancestor before creating any folder and refuses a final component that is a
// link leading out of the root, so nothing is created or written outside it.
Result<std::filesystem::path> resolve_sync_path(const std::string& root, const std::string& rel,
                                                bool for_write);

// The cleaned path (separators made '/', leading ones dropped) when its name alone is acceptable,
// before anything on the disk is looked at. Errors: "invalid path", "path escape blocked".
Result<std::string> clean_sync_path(const std::string& rel);

// Read mode by descriptor: the file that the cleaned path `cleaned` (clean_sync_path) names
// beneath `root_fd`, an O_PATH descriptor of the canonical `root` opened without following a
// link (fs::open_root_folder), as an O_PATH descriptor of what was found there. Links that stay
// inside the root are followed; no swap of a link or of the root itself can make it name a file
// outside. Errors: "invalid path" (a NUL), "path escape blocked", "canonicalize file failed: {}".
Result<UniqueFd> find_sync_file(int root_fd, const std::filesystem::path& root,
                                std::string_view cleaned);

// The deepest folder that exists on the way to `candidate`'s parent, canonical, when it lies
// under `canonical_root`. Errors: "canonicalize parent failed: {}", "path escape blocked".
Result<std::filesystem::path> existing_folder_towards(const std::filesystem::path& candidate,
                                                      const std::filesystem::path& canonical_root);

// Write mode's checks and folder creation for a file at `candidate`: the existing way checked
// first, the missing folders created (a failure is `create_failed` + cause), the created parent
// checked canonical, a final link leading out refused. Errors as resolve_sync_path.
Status check_write_target(const std::filesystem::path& candidate,
                          const std::filesystem::path& canonical_root,
                          std::string_view create_failed);

}  // namespace vedided::wifi
