// Folders and files beneath a root folder, reached by descriptor for the writes that a peer
// names: every path is resolved by the kernel relative to the root's descriptor and may not
// leave it (openat2 with RESOLVE_BENEATH; where the kernel cannot judge, the opened place's real
// path is checked), folders are made relative to their parent's descriptor, so no link swapped in
// on the way can lead a create, rename or new folder outside the root. Links that stay inside the
// root work. Every file-system call goes through `env`, which the caller always names. Thread-safe;
// failures come back as values with errno.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/open_file.h"
#include "common/unique_fd.h"

namespace vedided::fs {

// The text of every refusal of a place that lies outside the root folder (kEscape below).
inline constexpr const char* kOutsideRoot = "path leads outside the root folder";

enum class BeneathStep {
  kNone,    // `fd` is open
  kEscape,  // the path leads outside the root
  kCreate,  // a missing folder could not be made (`err`)
  kOpen,    // another failure to open (`err`)
};

struct BeneathOutcome {
  UniqueFd fd;
  std::size_t reached = 0;  // open_folder_beneath: how many of the parts `fd` stands for
  BeneathStep failed = BeneathStep::kNone;
  int err = 0;

  bool ok() const { return failed == BeneathStep::kNone; }
  // kOutsideRoot for kEscape, else the system's text for `err`.
  std::string error() const;
};

enum class MissingFolders {
  kStop,    // give the deepest folder of the way that exists
  kCreate,  // make the missing ones (mode 0777 less the umask; existing folders are no failure)
};

// What the folder descriptor is for: kPath only the *at calls (O_PATH), kRead also fsync and
// reading the folder (O_RDONLY, which needs read permission on every folder of the way).
enum class FolderAccess { kPath, kRead };

// The root folder itself as an O_PATH descriptor, following no link in any component of `root`
// (which should be canonical; openat2 RESOLVE_NO_SYMLINKS, else one component at a time). The root
// is canonical when it is set, so a link on its way now (the root or a folder above it swapped for
// one) was put there since and could lead everything reached from the root elsewhere: it fails
// with kEscape (ELOOP). A root that is missing or no longer a folder fails with kOpen (ENOENT,
// ENOTDIR). The one opener of a root: every road that starts from a root opens it here.
BeneathOutcome open_root_folder(const std::filesystem::path& root, FsEnv& env);

// Opens `relative` ("" or "." for the root itself) beneath `root_fd` with `flags` (O_CREAT is
// not allowed). An absolute link on the way, which the kernel refuses to follow beneath a root,
// is followed once by name only to learn where it leads; the open then happens beneath the root
// again at that place. Without the kernel's resolution (`mode`, or a kernel without openat2) the
// place opened by name is used once its real path is found inside the root. `root` is the
// canonical path of `root_fd`.
BeneathOutcome open_beneath(int root_fd, const std::filesystem::path& root,
                            std::string_view relative, int flags, BeneathMode mode, FsEnv& env);

// The folder `parts[0]`/.../`parts[n-1]` beneath the root, each part one name (not empty, ".",
// ".." and without '/' or NUL, else kOpen EINVAL), walked one part at a time from the root.
// A missing folder stops the walk (kStop) or is made inside the folder opened before it
// (kCreate); once one was missing, a later failure to open is kCreate too, and a name that still
// leads nowhere after the make (a dangling link holds it) is kCreate EEXIST. With kCreate, a name
// on the way that is not a folder (a file stands where a folder has to be) is kCreate ENOTDIR.
BeneathOutcome open_folder_beneath(int root_fd, const std::filesystem::path& root,
                                   const std::vector<std::string>& parts, MissingFolders missing,
                                   FolderAccess access, BeneathMode mode, FsEnv& env);

// The same from the canonical `root`, opened by open_root_folder (its failure answered as it is).
BeneathOutcome open_folder_beneath(const std::filesystem::path& root,
                                   const std::vector<std::string>& parts, MissingFolders missing,
                                   FolderAccess access, BeneathMode mode, FsEnv& env);

// Where the descriptor `fd` lies, relative to `root`: kNone with `relative` set ("" for the root
// itself) when inside it, kEscape when outside, kOpen with `err` when its place cannot be learnt
// (ENAMETOOLONG for a path longer than the kernel gives out).
BeneathStep relative_under_root(int fd, const std::filesystem::path& root, std::string& relative,
                                int& err, FsEnv& env);

}  // namespace vedided::fs
