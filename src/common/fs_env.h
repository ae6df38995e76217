// The file-system calls that the core's writers make, behind one interface: the system's own
// (system_env) and, for tests, fakes that fail or "crash" at a chosen call
// (fault_injection_env.h). Every call returns 0 or an errno value and never throws. The system
// environment is stateless and thread-safe.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vedided::fs {

using Path = std::filesystem::path;

// The kinds of call, for counting and fault injection.
enum class FsCall {
  kOpen,
  kWrite,
  kSync,
  kClose,
  kSetOwnerMode,
  kLink,
  kRename,
  kRenameNoReplace,
  kRemove,
  kMakeDir,
  kStat,
  kList,
  kCopyAttributes,
};
inline constexpr int kFsCallKinds = 13;

class FsEnv {
 public:
  virtual ~FsEnv() = default;

  // open(2): `fd` receives the descriptor. O_TMPFILE on `path` (a folder) makes an anonymous file.
  virtual int open(const Path& path, int flags, mode_t mode, int& fd) = 0;
  // Writes all of `bytes` (short writes and interruptions continued).
  virtual int write(int fd, std::string_view bytes) = 0;
  // The same at `offset`, leaving the file position alone (counted as a write).
  virtual int write_at(int fd, std::string_view bytes, off_t offset) = 0;
  // fsync(2), of a file or of a folder opened read-only.
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // Gives the open file the owner (where permitted: a refusal is not an error) and the permission
  // bits of `like`.
  virtual int set_owner_mode(int fd, const struct stat& like) = 0;
  // Gives the open file the extended attributes of the file at `from` (ACLs included); those the
  // process may not set, or the file system cannot hold, are left out without an error.
  virtual int copy_attributes(const Path& from, int fd) = 0;
  // Gives the anonymous file open as `fd` the name `to` (which must not exist).
  virtual int link_anonymous(int fd, const Path& to) = 0;
  // rename(2): replaces `to`.
  virtual int rename(const Path& from, const Path& to) = 0;
  // Renames without replacing: EEXIST when `to` exists.
  virtual int rename_no_replace(const Path& from, const Path& to) = 0;
  // unlink(2).
  virtual int remove(const Path& path) = 0;
  virtual int make_dir(const Path& path, mode_t mode) = 0;
  // stat(2), or lstat(2) without `follow`.
  virtual int stat(const Path& path, struct stat& st, bool follow) = 0;
  // The names in a folder, without "." and "..".
  virtual int list_dir(const Path& dir, std::vector<std::string>& names) = 0;
};

// The system's file system.
FsEnv& system_env();

}  // namespace vedided::fs
