// The guard between a peer's transfer-relative path and the disk when a file is read: the path
// cleaned and vetted by its name alone, then the file it names found by descriptor beneath the
// library root opened without following a link. The write side, which creates the missing
// folders inside the root, is resolve_write_target (write_target.h), built on the same cleaning.
// Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "common/fs_env.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

// The cleaned path (separators made '/', leading ones dropped) when its name alone is acceptable,
// before anything on the disk is looked at. Errors: "invalid path" (nothing left, or a NUL),
// "path escape blocked" (a ".." part, or a ':' in the first part).
Result<std::string> clean_sync_path(const std::string& rel);

// Read mode, as the download handler uses it: the file that `rel` names beneath the canonical
// `root`, as an O_PATH descriptor of what was found there (the caller opens it through that
// descriptor, never by name). Links that stay inside the root are followed; no swap of a link or
// of the root itself can make it name a file outside. The name is vetted before the root is
// opened. Every file-system call goes through `env`. Errors: clean_sync_path's, "canonicalize
// root failed: {}", "path escape blocked", "canonicalize file failed: {}".
Result<UniqueFd> resolve_read_target(const std::filesystem::path& root, const std::string& rel,
                                     fs::FsEnv& env);

}  // namespace vedided::wifi
