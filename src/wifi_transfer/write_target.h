// Where a file that a peer writes goes, resolved beneath the library root by descriptor: the
// folder (its missing folders made inside the root) and the name in it. A link standing at the
// name is followed to its target inside the root, so the target is written and the link stays;
// a link leading out of the root is refused. Every file-system call goes through `env`.
// Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "common/beneath.h"
#include "common/fs_env.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

struct WriteTarget {
  std::filesystem::path path;  // the root joined with the cleaned path, as log lines show it
  UniqueFd folder;             // O_PATH descriptor of the folder the file goes into
  std::string name;            // the file's name in that folder ("" for the folder itself)
};

// Write mode, as the upload handler uses it: the place that `rel` names beneath the canonical
// `root`, opened without following a link; the name is vetted before the root is opened, and the
// file itself is not looked at beyond the link test (a name that cannot be looked at is left for
// the write to report). Errors: clean_sync_path's (sync_paths.h), "canonicalize root failed: {}",
// "path escape blocked", "create dir failed: {}" (a folder on the way cannot be made or entered),
// "canonicalize parent failed: {}" (a link at the name cannot be followed).
Result<WriteTarget> resolve_write_target(const std::filesystem::path& root, const std::string& rel,
                                         fs::FsEnv& env);

// When a link stands at `name` in `folder` (the folder `parent_rel` beneath the root), moves
// `folder` and `name` to where it leads inside the root; its folder must exist. Nothing changes
// for any other name, nor for one that cannot be looked at. kEscape for a link out of the root;
// kOpen with `err` when the place cannot be reached.
fs::BeneathStep follow_link_at_name(int root_fd, const std::filesystem::path& root,
                                    const std::string& parent_rel, UniqueFd& folder,
                                    std::string& name, int& err, fs::FsEnv& env);

}  // namespace vedided::wifi
