/*
 * Chains the batches open on a thread through a thread-local pointer, with defer() handing each
 * folder to the innermost. A batch holds its own descriptors, so callers may close theirs before
 * finish(), but the environments are held by pointer and must outlive it. Batches must end in
 * reverse order of opening, since the destructor puts the outer one back.
 */
#include "common/folder_syncs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>

namespace vedided::fs {
namespace {

thread_local FolderSyncBatch* open_batch = nullptr;

}  // namespace

int sync_folder(int folder, FsEnv& env) {
  // A folder held as O_PATH cannot be fsynced itself: it is opened for reading once more.
  const int err = env.sync(folder);
  if (err != EBADF) return err;
  int readable = -1;
  if (const int open_err =
          env.open_at(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, readable);
      open_err != 0) {
    return open_err;
  }
  const int synced = env.sync(readable);
  (void)env.close(readable);
  return synced;
}

FolderSyncBatch::FolderSyncBatch() : outer_(open_batch) { open_batch = this; }

FolderSyncBatch::~FolderSyncBatch() {
  (void)finish();
  open_batch = outer_;
}

bool FolderSyncBatch::defer(int folder, FsEnv& env) {
  return open_batch != nullptr && open_batch->keep(folder, env);
}

bool FolderSyncBatch::keep(int folder, FsEnv& env) {
  struct stat st {};
  if (env.stat_at(folder, "", st, AT_EMPTY_PATH) != 0) return false;
  for (const Held& held : held_) {
    // Device and inode identify the folder whatever descriptor it came by; the held descriptor
    // keeps that inode number from being reused.
    if (held.env == &env && held.dev == st.st_dev && held.ino == st.st_ino) return true;
  }
  int copy = -1;
  if (env.duplicate(folder, copy) != 0) return false;
  held_.push_back(Held{&env, st.st_dev, st.st_ino, UniqueFd(copy)});
  return true;
}

Status FolderSyncBatch::finish() {
  Status first;
  for (Held& held : held_) {
    const int err = sync_folder(held.folder.get(), *held.env);
    if (err != 0 && first.ok()) {
      first = Error{std::string("sync folder failed: ") + std::strerror(err), err};
    }
  }
  // Emptied even after a failure, so the destructor's own finish() does not sync these again.
  held_.clear();
  return first;
}

}  // namespace vedided::fs
