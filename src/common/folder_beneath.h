// Folders beneath a root, reached by descriptor for writing into them: each step of the way is
// resolved from the root's descriptor at the moment it is taken (openat2 RESOLVE_BENEATH, or the
// opened folder's real path checked where the kernel cannot judge), missing folders are made with
// mkdirat in the folder just opened, so no link swapped in on the way can take a write out of the
// root. Thread-safe; failures come back as values with the system's text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/open_file.h"
#include "common/unique_fd.h"

namespace vedided::fs {

enum class FolderStep {
  kNone,    // `folder` is open
  kEscape,  // the way leads outside the root
  kOpen,    // a step could not be opened (a file in the way, no permission, ...)
  kCreate,  // a missing folder could not be made
};

struct FolderOutcome {
  UniqueFd folder;          // opened for reading (usable with the *at calls and fsync)
  std::size_t reached = 0;  // how many of the parts `folder` stands for
  FolderStep failed = FolderStep::kNone;
  std::string error;

  bool ok() const { return failed == FolderStep::kNone; }
};

enum class MissingFolders {
  kStop,    // give the deepest folder of the way that exists
  kCreate,  // make the missing ones (existing folders are no failure)
};

// The folder `root`/`parts[0]`/.../`parts[n-1]`, `root` canonical, each part one name (not
// empty, ".", ".." and without '/' or NUL, else kOpen "Invalid argument"). Links on the way are
// followed as long as they stay beneath the root; a link at the root's own name is not (kEscape).
FolderOutcome open_folder_beneath(const std::filesystem::path& root,
                                  const std::vector<std::string>& parts, MissingFolders missing,
                                  BeneathMode mode = BeneathMode::kAuto);

}  // namespace vedided::fs
