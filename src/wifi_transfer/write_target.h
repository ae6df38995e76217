// Where a file that a peer writes goes, resolved beneath the library root by descriptor: the
// folder (its missing folders made inside the root) and the name in it. A link standing at the
// name is followed to its target inside the root, so the target is written and the link stays;
// a link leading out of the root is refused. Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

struct WriteTarget {
  std::filesystem::path path;  // the root joined with the cleaned path, as log lines show it
  UniqueFd folder;             // O_PATH descriptor of the folder the file goes into
  std::string name;            // the file's name in that folder ("" for the folder itself)
};

// `root_fd` is an O_PATH descriptor of the canonical `root`. Errors as resolve_sync_path in
// write mode: "invalid path", "path escape blocked", "create dir failed: {}", "canonicalize
// parent failed: {}".
Result<WriteTarget> resolve_write_target(int root_fd, const std::filesystem::path& root,
                                         const std::string& rel);

}  // namespace vedided::wifi
