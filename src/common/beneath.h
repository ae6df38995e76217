// Folders and files beneath a root folder, reached by descriptor for the writes that a peer
// names: every path is resolved by the kernel relative to the root's descriptor and may not
// leave it (openat2 with RESOLVE_BENEATH), folders are made relative to their parent's descriptor,
// so no link swapped in on the way can lead a create, rename or new folder outside the root.
// Links that stay inside the root work. Thread-safe; failures come back as values with errno.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vedided::fs {

enum class BeneathStep {
  kNone,    // `fd` is open
  kEscape,  // the path leads outside the root
  kCreate,  // a missing folder could not be made (`err`)
  kOpen,    // another failure to open (`err`)
};

// The caller owns `fd` (close it, e.g. with UniqueFd).
struct BeneathOutcome {
  int fd = -1;
  BeneathStep failed = BeneathStep::kNone;
  int err = 0;
  bool ok() const { return failed == BeneathStep::kNone; }
};

// The root folder itself as an O_PATH descriptor, without following a link at `root` (which
// should be canonical): a root swapped for a link, or no longer a folder, fails with kOpen.
BeneathOutcome open_root_folder(const std::filesystem::path& root);

// Opens `relative` ("" or "." for the root itself) beneath `root_fd` with `flags` (O_CREAT is
// not allowed). An absolute link on the way, which the kernel refuses to follow beneath a root,
// is followed once by name only to learn where it leads; the open then happens beneath the root
// again at that place. `root` is the canonical path of `root_fd`.
BeneathOutcome open_beneath(int root_fd, const std::filesystem::path& root,
                            std::string_view relative, int flags);

// The folder `relative` beneath the root as an O_PATH descriptor; with `create`, each missing
// folder on the way is made (mode 0777 less the umask) inside the folder opened before it.
BeneathOutcome open_folder_beneath(int root_fd, const std::filesystem::path& root,
                                   std::string_view relative, bool create);

// Where the descriptor `fd` lies, relative to `root`; false when outside it.
bool relative_under_root(int fd, const std::filesystem::path& root, std::string& relative);

}  // namespace vedided::fs
