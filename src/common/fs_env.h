// The file-system calls that the core's writers and its walks beneath the root make, behind one
// interface: the system's own (system_env) and, for tests, fakes that fail or "crash" at a chosen
// call (the tests' fault-injection environment). Almost every call is relative to a folder
// descriptor (`dir`; AT_FDCWD for a path). Every call returns 0 or an errno value and never throws.
// An environment comes from its owner (a command's, a store's, a save's) and is passed on by every
// step: no function takes one by default, and system_env is chosen only where an owner is built
// (the command tables, the host's start-up, the scan's environment). The system environment is
// thread-safe; its only state is the memory of first_visit.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vedided::fs {

using Path = std::filesystem::path;

// The kinds of call, for counting and fault injection.
enum class FsCall {
  kOpen,             // open_at, open_resolved, duplicate
  kWrite,            // write, write_at
  kSync,             // sync
  kClose,            // close
  kSetOwnerMode,     // set_owner, set_mode
  kLink,             // link_at
  kRename,           // rename_at
  kRenameNoReplace,  // rename_no_replace_at
  kRemove,           // unlink_at
  kMakeDir,          // make_dir_at
  kStat,             // stat_at, read_link_at
  kList,             // list_dir
  kCopyAttributes,   // list_attributes, get_attribute, set_attribute
  kRead,             // read_at
  kInodeFlags,       // get_inode_flags, set_inode_flags
  kResize,           // allocate, truncate
};
inline constexpr int kFsCallKinds = 16;
// Every kind, in order: for tests that fail or crash each call of a write in turn.
inline constexpr FsCall kEveryFsCall[kFsCallKinds] = {
    FsCall::kOpen,           FsCall::kWrite,   FsCall::kSync,       FsCall::kClose,
    FsCall::kSetOwnerMode,   FsCall::kLink,    FsCall::kRename,     FsCall::kRenameNoReplace,
    FsCall::kRemove,         FsCall::kMakeDir, FsCall::kStat,       FsCall::kList,
    FsCall::kCopyAttributes, FsCall::kRead,    FsCall::kInodeFlags, FsCall::kResize,
};

class FsEnv {
 public:
  virtual ~FsEnv() = default;

  // openat(2): `fd` receives the descriptor. O_TMPFILE on a folder makes an unnamed file.
  virtual int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) = 0;
  // openat2(2) with `resolve` (RESOLVE_BENEATH ...): ENOSYS where the kernel lacks it.
  virtual int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve,
                            int& fd) = 0;
  // fcntl(F_DUPFD_CLOEXEC): `copy` receives a new descriptor of the same open file.
  virtual int duplicate(int fd, int& copy) = 0;
  // Writes all of `bytes` (short writes and interruptions continued).
  virtual int write(int fd, std::string_view bytes) = 0;
  // The same at `offset`, leaving the file position alone (counted as a write).
  virtual int write_at(int fd, std::string_view bytes, off_t offset) = 0;
  // pread(2) of up to `size` bytes (interruptions continued); `got` is 0 at the end of the file.
  virtual int read_at(int fd, char* out, std::size_t size, off_t offset, std::size_t& got) = 0;
  // fsync(2), of a file or of a folder opened for reading.
  virtual int sync(int fd) = 0;
  // fallocate(2) of `length` bytes from `offset` with `mode` (FALLOC_FL_KEEP_SIZE ...).
  virtual int allocate(int fd, int mode, off_t offset, off_t length) = 0;
  // ftruncate(2).
  virtual int truncate(int fd, off_t length) = 0;
  virtual int close(int fd) = 0;
  // fchown(2); -1 keeps that id.
  virtual int set_owner(int fd, uid_t uid, gid_t gid) = 0;
  // fchmod(2).
  virtual int set_mode(int fd, mode_t mode) = 0;
  // The names of the open file's extended attributes, each ended by a NUL (flistxattr).
  virtual int list_attributes(int fd, std::string& names) = 0;
  // One extended attribute's value (fgetxattr).
  virtual int get_attribute(int fd, const char* name, std::string& value) = 0;
  // Sets one extended attribute (fsetxattr, creating or replacing).
  virtual int set_attribute(int fd, const char* name, std::string_view value) = 0;
  // The inode flags (FS_IOC_GETFLAGS / FS_IOC_SETFLAGS: nodump, noatime ...).
  virtual int get_inode_flags(int fd, int& flags) = 0;
  virtual int set_inode_flags(int fd, int flags) = 0;
  // linkat(2); `flags` AT_SYMLINK_FOLLOW or AT_EMPTY_PATH.
  virtual int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) = 0;
  // renameat(2): replaces `to`.
  virtual int rename_at(int from_dir, const char* from, int to_dir, const char* to) = 0;
  // Renames without replacing: EEXIST when `to` exists (renameat2 RENAME_NOREPLACE, or a hard
  // link and an unlink where the file system lacks it).
  virtual int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) = 0;
  // unlinkat(2).
  virtual int unlink_at(int dir, const char* name, int flags) = 0;
  // mkdirat(2).
  virtual int make_dir_at(int dir, const char* name, mode_t mode) = 0;
  // fstatat(2); AT_EMPTY_PATH with "" for the descriptor itself.
  virtual int stat_at(int dir, const char* name, struct stat& st, int flags) = 0;
  // readlinkat(2), whatever the link's length.
  virtual int read_link_at(int dir, const char* name, std::string& target) = 0;
  // The names in the folder open as `dir` (any kind of descriptor), without "." and "..".
  virtual int list_dir(int dir, std::vector<std::string>& names) = 0;
  // True the first time this run of the program asks about the folder (`dev`, `ino`): what the
  // writers do once per folder and run (their sweep) asks here. A fake starts a fresh run.
  virtual bool first_visit(dev_t dev, ino_t ino) = 0;

  // The path-based forms that callers outside the writers use.
  int rename(const Path& from, const Path& to) {
    return rename_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  }
  int rename_no_replace(const Path& from, const Path& to) {
    return rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  }
};

// The system's file system.
FsEnv& system_env();

// Passes every call to another environment (`base`, which must outlive it); a base for fakes that
// change a few of them.
class ForwardingEnv : public FsEnv {
 public:
  explicit ForwardingEnv(FsEnv& base) : base_(base) {}

  int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) override {
    return base_.open_at(dir, name, flags, mode, fd);
  }
  int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve, int& fd) override {
    return base_.open_resolved(dir, name, flags, resolve, fd);
  }
  int duplicate(int fd, int& copy) override { return base_.duplicate(fd, copy); }
  int write(int fd, std::string_view bytes) override { return base_.write(fd, bytes); }
  int write_at(int fd, std::string_view bytes, off_t offset) override {
    return base_.write_at(fd, bytes, offset);
  }
  int read_at(int fd, char* out, std::size_t size, off_t offset, std::size_t& got) override {
    return base_.read_at(fd, out, size, offset, got);
  }
  int sync(int fd) override { return base_.sync(fd); }
  int allocate(int fd, int mode, off_t offset, off_t length) override {
    return base_.allocate(fd, mode, offset, length);
  }
  int truncate(int fd, off_t length) override { return base_.truncate(fd, length); }
  int close(int fd) override { return base_.close(fd); }
  int set_owner(int fd, uid_t uid, gid_t gid) override { return base_.set_owner(fd, uid, gid); }
  int set_mode(int fd, mode_t mode) override { return base_.set_mode(fd, mode); }
  int list_attributes(int fd, std::string& names) override {
    return base_.list_attributes(fd, names);
  }
  int get_attribute(int fd, const char* name, std::string& value) override {
    return base_.get_attribute(fd, name, value);
  }
  int set_attribute(int fd, const char* name, std::string_view value) override {
    return base_.set_attribute(fd, name, value);
  }
  int get_inode_flags(int fd, int& flags) override { return base_.get_inode_flags(fd, flags); }
  int set_inode_flags(int fd, int flags) override { return base_.set_inode_flags(fd, flags); }
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    return base_.link_at(from_dir, from, to_dir, to, flags);
  }
  int rename_at(int from_dir, const char* from, int to_dir, const char* to) override {
    return base_.rename_at(from_dir, from, to_dir, to);
  }
  int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) override {
    return base_.rename_no_replace_at(from_dir, from, to_dir, to);
  }
  int unlink_at(int dir, const char* name, int flags) override {
    return base_.unlink_at(dir, name, flags);
  }
  int make_dir_at(int dir, const char* name, mode_t mode) override {
    return base_.make_dir_at(dir, name, mode);
  }
  int stat_at(int dir, const char* name, struct stat& st, int flags) override {
    return base_.stat_at(dir, name, st, flags);
  }
  int read_link_at(int dir, const char* name, std::string& target) override {
    return base_.read_link_at(dir, name, target);
  }
  int list_dir(int dir, std::vector<std::string>& names) override {
    return base_.list_dir(dir, names);
  }
  bool first_visit(dev_t dev, ino_t ino) override { return base_.first_visit(dev, ino); }

 protected:
  FsEnv& base_;
};

}  // namespace vedided::fs
