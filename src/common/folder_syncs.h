// Folder syncs held back for a batch of whole-file saves. A save that renames a new file over a
// track fsyncs the file before the rename and the folder after it; within a batch of many saves in
// few folders the folder's fsync is what costs (every rename after the first one is made durable
// by the same fsync of the folder), so while a FolderSyncBatch is open on a thread,
// TempFile::commit on that thread leaves its folder here instead of syncing it, and finish() syncs
// each folder that took a name once, after the batch's last rename. Every file stays old or new at
// every moment (each file is fsynced before its rename); what the batch defers is only the moment
// its new names are known to be on disk, so the caller replies only after finish() succeeded. A
// batch opened while another is open on the thread takes the saves until it ends; not shared
// between threads. Failures: "sync folder failed: {}" with the system's text for the cause.
#pragma once

#include <sys/types.h>

#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::fs {

class FolderSyncBatch {
 public:
  FolderSyncBatch();
  FolderSyncBatch(const FolderSyncBatch&) = delete;
  FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;
  // Syncs what finish() did not (its failures dropped: the caller did not wait for them).
  ~FolderSyncBatch();

  // Syncs every folder left here once, in the order they first took a name, each through the
  // environment that renamed in it; every folder is tried, and the first failure is returned.
  Status finish();

  // For TempFile::commit: when a batch is open on this thread, keeps the folder open as `folder`
  // (duplicated through `env`) to be synced by finish() and returns true; false (nothing kept)
  // when no batch is open, or the folder cannot be kept, and the caller syncs it itself.
  static bool defer(int folder, FsEnv& env);

 private:
  struct Held {
    FsEnv* env;
    dev_t dev;
    ino_t ino;
    UniqueFd folder;
  };
  bool keep(int folder, FsEnv& env);

  std::vector<Held> held_;
  FolderSyncBatch* outer_;
};

// fsync of the folder open as `folder`: a folder held as O_PATH is opened for reading once more
// (through `env`) and that is synced. Returns 0 or the errno value.
int sync_folder(int folder, FsEnv& env);

}  // namespace vedided::fs
