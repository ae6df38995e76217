// The one writer of whole files (stores, tags, uploads, pulls): the new file is written in full to
// a temporary in a folder held by descriptor and then given its name there in one step, so that
// readers, a failure or a crash see the old file or the new one, never a torn one, and nothing of
// the temporary remains.
//
// - create(folder): an unnamed file (O_TMPFILE) in the folder open as `folder` (any descriptor,
//   O_PATH included; not taken over). Where the file system refuses unnamed files (EOPNOTSUPP,
//   EISDIR, EINVAL) the file gets a name of the temporaries' own form (temp_names.h), made
//   O_EXCL|O_NOFOLLOW, another on EEXIST, and a duplicate of `folder` is kept to remove it again.
//   Mode 0644 less the umask, owned by the process.
// - write() and copy_from() append; fd() is the file, open for reading and writing, for callers
//   that read it back or write into it themselves (then they drop it on their own failure).
// - keep_attributes_of(old): owner, group, permission bits, extended attributes and inode flags of
//   the file open as `old` (file_attributes.h), for a file that replaces it; keep_attributes_at
//   the same for the regular file standing at a name, if any. Best called before writing (some
//   inode flags take only on an empty file).
// - commit(folder, name, naming, before_rename): fsyncs the file and gives it `name` (one
//   component) in the folder open as `folder`: kReplace links it under a name of its own there and
//   renames that over `name` (a link standing at `name` is replaced, never followed); kNoReplace
//   links it straight to `name` and fails with EEXIST's text when the name is taken. The hook runs
//   right before that last step and may refuse it with an error, which commit returns. Then the
//   folder is fsynced (a failure of that is not reported: the name is given by then), or, while a
//   FolderSyncBatch is open on the thread, left to that batch (folder_syncs.h). Where the
//   folder lies on another file system (EXDEV) the bytes are copied into a temporary of that
//   folder first, which keeps the same attributes and is committed the same way (the hook then
//   runs again, right before that copy takes the name).
// - A folder that keeps its names (append-only or immutable, replace_rules.h) gets no name of the
//   temporary's own, which could never be removed there: the named fallback of create and a
//   kReplace commit fail with EPERM's text before making one (a kNoReplace commit of an unnamed
//   file, a plain link, still works there).
// - Failures: the system's text for the cause (or the hook's error), with its errno value
//   (Error::errno_value). The first one sticks: the temporary is removed at once, the target is
//   left as it was, later calls return it. A TempFile dropped without a successful commit leaves
//   nothing.
// - Sweeps: the first named temporary and the first commit in a folder sweep it of the dead
//   temporaries of earlier runs (sweep_temporaries_once): never per save.
// Every file-system call goes through `env`. Move-only; one thread at a time per object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_attributes.h"
#include "common/fs_env.h"
#include "common/result.h"
#include "common/temp_names.h"
#include "common/unique_fd.h"

namespace vedided::fs {

enum class Naming {
  kReplace,    // the file takes the name whatever stands there
  kNoReplace,  // the name must be free
};

// Runs right before the file takes its name; an error refuses it.
using BeforeRename = std::function<Status()>;

class TempFile {
 public:
  static constexpr std::uint64_t kToEnd = UINT64_MAX;

  static Result<TempFile> create(int folder, FsEnv& env);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  // The first failure so far (ok while none).
  const Status& status() const { return status_; }

  // Appends `bytes`.
  Status write(std::string_view bytes);
  // Appends `length` bytes of the file open as `source` from `offset` (kToEnd: up to its end; a
  // source that ends before `length` bytes fails with EIO's text).
  Status copy_from(int source, std::uint64_t offset, std::uint64_t length = kToEnd);
  // Takes over the attributes of the file open as `old`.
  Status keep_attributes_of(int old);
  // Takes over the attributes of the regular file standing at `name` in the folder open as
  // `folder` (a link there is not followed); nothing when none stands there. A file the process
  // may not read gives what can be had without reading it (owner, group, mode).
  Status keep_attributes_at(int folder, const std::string& name);
  // Gives the file its name; call once.
  Status commit(int folder, const std::string& name, Naming naming,
                const BeforeRename& before_rename = {});

 private:
  explicit TempFile(FsEnv& env) : env_(&env) {}

  Status fail(int err);
  Status fail(Error error);
  void discard();
  int link_unnamed(int folder, const char* name);
  // Gives the name; `copied` tells that a copy in the target's file system took it instead.
  Status give_name(int folder, const std::string& name, Naming naming,
                   const BeforeRename& before_rename, bool& copied);
  Status commit_copy(int folder, const std::string& name, Naming naming,
                     const BeforeRename& before_rename);

  FsEnv* env_;
  int fd_ = -1;
  UniqueFd folder_;                      // the folder of a named temporary
  std::optional<ClaimedTempName> name_;  // the named temporary's name in folder_
  std::optional<FileAttributes> kept_;   // what keep_attributes_of gave, for a copy
  bool may_copy_ = true;                 // false for the copy itself
  bool done_ = false;
  Status status_;
};

}  // namespace vedided::fs
