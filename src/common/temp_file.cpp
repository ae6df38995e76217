/*
 * Builds a file out of sight and gives it its name once its bytes are synced. A caller creates the
 * temporary, takes over attributes if wanted, appends, then commits. Whether name_ is set decides
 * the road: a named temporary is renamed, an unnamed one is linked through its descriptor, and if
 * the target lies on another file system commit_copy runs the whole cycle again over there. The
 * first failure is kept in status_ and goes through discard, which the destructor and a successful
 * commit also use to clean up.
 */
#include "common/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/folder_syncs.h"
#include "common/replace_rules.h"

namespace vedided::fs {
namespace {

// How many fresh names are tried when each is taken (only another writer's file could take one).
constexpr int kNameAttempts = 100;
constexpr std::size_t kCopyBuffer = 1 << 20;

// The errors that send create to a named file; any other ends it. EISDIR is among them because a
// kernel that does not know O_TMPFILE sees only a folder being opened for writing.
bool unnamed_refused(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

Result<TempFile> TempFile::create(int folder, FsEnv& env) {
  TempFile file(env);
  int fd = -1;
  int err = env.open_at(folder, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0644, fd);
  if (err == 0) {
    file.fd_ = fd;
    return file;
  }
  if (!unnamed_refused(err)) return errno_error(err);
  // A name made in a folder that keeps its names could never be removed again.
  if (folder_keeps_its_names(folder, env)) return errno_error(EPERM);
  int copy = -1;
  // The caller may close `folder` before this object goes, and discard still needs it to unlink
  // the name.
  if ((err = env.duplicate(folder, copy)) != 0) return errno_error(err);
  UniqueFd own(copy);
  sweep_temporaries_once(own.get(), env);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ClaimedTempName name;
    err = env.open_at(own.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644, fd);
    if (err == 0) {
      file.fd_ = fd;
      file.folder_ = std::move(own);
      file.name_ = std::move(name);
      return file;
    }
    if (err != EEXIST) return errno_error(err);
  }
  return errno_error(EEXIST);
}

// The source must end up owning nothing. A moved-from optional stays engaged, so name_ is
// exchanged for nullopt; otherwise the source's destructor would unlink the file that now belongs
// to this object. With done_ set, a later write to the source is refused.
TempFile::TempFile(TempFile&& other) noexcept
    : env_(other.env_),
      fd_(std::exchange(other.fd_, -1)),
      folder_(std::move(other.folder_)),
      name_(std::exchange(other.name_, std::nullopt)),
      kept_(std::move(other.kept_)),
      may_copy_(other.may_copy_),
      done_(std::exchange(other.done_, true)),
      status_(other.status_) {}

TempFile::~TempFile() { discard(); }

// Can run several times on one object, for instance in fail and again in the destructor: each run
// clears what it has released, so the next finds nothing to do.
void TempFile::discard() {
  if (fd_ >= 0) (void)env_->close(fd_);
  fd_ = -1;
  if (name_) (void)env_->unlink_at(folder_.get(), name_->c_str(), 0);
  name_.reset();  // the claim goes once the file is gone
  folder_.reset();
}

Status TempFile::fail(int err) { return fail(errno_error(err)); }

Status TempFile::fail(Error error) {
  if (status_.ok()) status_ = std::move(error);
  discard();
  return status_;
}

Status TempFile::write(std::string_view bytes) {
  // After a failure or a commit fd_ is -1; these two checks keep it from reaching the environment.
  if (!status_.ok()) return status_;
  if (done_) return Error{"already committed"};
  if (bytes.empty()) return ok_status();
  if (const int err = env_->write(fd_, bytes); err != 0) return fail(err);
  return ok_status();
}

Status TempFile::copy_from(int source, std::uint64_t offset, std::uint64_t length) {
  if (!status_.ok()) return status_;
  if (done_) return Error{"already committed"};
  // Sized to the request: a length of 10 takes 10 bytes, kToEnd the full 1 MiB.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kCopyBuffer)), '\0');
  for (std::uint64_t left = length; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBuffer));
    std::size_t got = 0;
    if (const int err = env_->read_at(source, buffer.data(), want, static_cast<off_t>(offset), got);
        err != 0) {
      return fail(err);
    }
    // A read of 0 bytes is the end of the source. With kToEnd `left` is not counted down, so this
    // is the loop's normal way out.
    if (got == 0) {
      if (length == kToEnd) break;
      return fail(EIO);  // the source ended early
    }
    VEDIDED_RETURN_IF_ERROR(write(std::string_view(buffer.data(), got)));
    // Short reads are fine: with 1000 bytes left and 300 read, the next round asks for 700 from an
    // offset 300 further on.
    offset += got;
    if (length != kToEnd) left -= got;
  }
  return ok_status();
}

Status TempFile::keep_attributes_of(int old) {
  if (!status_.ok()) return status_;
  if (done_) return Error{"already committed"};
  FileAttributes attributes;
  if (const int err = read_attributes(old, attributes, *env_); err != 0) return fail(err);
  if (const int err = apply_attributes(attributes, fd_, *env_); err != 0) return fail(err);
  kept_ = std::move(attributes);
  return ok_status();
}

Status TempFile::keep_attributes_at(int folder, const std::string& name) {
  if (!status_.ok()) return status_;
  int fd = -1;
  int err = env_->open_at(folder, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, fd);
  // O_PATH needs no read permission on the file itself, so its owner, group and mode remain within
  // reach.
  if (err == EACCES) {
    err = env_->open_at(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0, fd);
  }
  if (err == ENOENT || err == ELOOP) return ok_status();  // nothing there, or a link
  if (err != 0) return fail(err);
  UniqueFd old(fd);
  struct stat st {};
  if ((err = env_->stat_at(fd, "", st, AT_EMPTY_PATH)) != 0) return fail(err);
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing with ELOOP; this test drops that
  // case along with folders and FIFOs.
  if (!S_ISREG(st.st_mode)) return ok_status();
  return keep_attributes_of(fd);
}

int TempFile::link_unnamed(int folder, const char* name) {
  // Through /proc, which needs no privilege; AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  const int err = env_->link_at(AT_FDCWD, proc.c_str(), folder, name, AT_SYMLINK_FOLLOW);
  struct stat st {};
  // ENOENT has two possible causes: the target folder is gone, or /proc is not mounted. If
  // /proc/self/fd can be looked at, the error concerns the target and stands; otherwise the link
  // is tried straight from the descriptor.
  if (err != ENOENT || env_->stat_at(AT_FDCWD, "/proc/self/fd", st, 0) == 0) return err;
  return env_->link_at(fd_, "", folder, name, AT_EMPTY_PATH);
}

Status TempFile::give_name(int folder, const std::string& name, Naming naming,
                           const BeforeRename& before_rename, bool& copied) {
  copied = false;
  auto run_hook = [&]() { return before_rename ? before_rename() : ok_status(); };
  auto elsewhere = [&]() -> Status {
    // A copy is already made in the target's folder, so a second EXDEV is reported instead of
    // starting copy after copy.
    if (!may_copy_) return errno_error(EXDEV);
    copied = true;
    return commit_copy(folder, name, naming, before_rename);
  };
  if (name_) {
    // Named in its own folder: one rename gives it the name.
    VEDIDED_RETURN_IF_ERROR(run_hook());
    const int err =
        naming == Naming::kReplace
            ? env_->rename_at(folder_.get(), name_->c_str(), folder, name.c_str())
            : env_->rename_no_replace_at(folder_.get(), name_->c_str(), folder, name.c_str());
    if (err == EXDEV) return elsewhere();
    if (err != 0) return errno_error(err);
    name_.reset();  // the name now belongs to the target
    folder_.reset();
    return ok_status();
  }
  if (naming == Naming::kNoReplace) {
    // linkat never replaces and never follows a link standing at the name.
    VEDIDED_RETURN_IF_ERROR(run_hook());
    const int err = link_unnamed(folder, name.c_str());
    if (err == EXDEV) return elsewhere();
    if (err != 0) return errno_error(err);
    return ok_status();
  }
  // The file takes a name of its own first and is renamed over `name`: where the folder keeps
  // its names that rename is refused, and the name of its own could never be removed.
  if (folder_keeps_its_names(folder, *env_)) return errno_error(EPERM);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ClaimedTempName own;
    int err = link_unnamed(folder, own.c_str());
    if (err == EEXIST) continue;
    if (err == EXDEV) return elsewhere();
    if (err != 0) return errno_error(err);
    // The hook runs after the link, leaving only the rename to follow it. A refusal and a failed
    // rename both go on to the unlink below, so the extra name does not stay behind.
    Status allowed = run_hook();
    if (allowed.ok()) {
      err = env_->rename_at(folder, own.c_str(), folder, name.c_str());
      if (err == 0) return ok_status();
      allowed = errno_error(err);
    }
    (void)env_->unlink_at(folder, own.c_str(), 0);
    return allowed;
  }
  return errno_error(EEXIST);
}

// Attributes go on before the bytes, as some inode flags take only on an empty file. An error
// returned here drops `copy`, which removes its own temporary; commit then discards the original
// through fail.
Status TempFile::commit_copy(int folder, const std::string& name, Naming naming,
                             const BeforeRename& before_rename) {
  Result<TempFile> copy = TempFile::create(folder, *env_);
  if (!copy.ok()) return std::move(copy).take_error();
  copy->may_copy_ = false;
  if (kept_) {
    if (const int err = apply_attributes(*kept_, copy->fd_, *env_); err != 0) {
      return errno_error(err);
    }
  }
  VEDIDED_RETURN_IF_ERROR(copy->copy_from(fd_, 0));
  return copy->commit(folder, name, naming, before_rename);
}

Status TempFile::commit(int folder, const std::string& name, Naming naming,
                        const BeforeRename& before_rename) {
  if (!status_.ok()) return status_;
  if (done_) return Error{"already committed"};
  // The data must reach the disk before the name does, or a crash could leave the name on a file
  // with missing contents.
  if (const int err = env_->sync(fd_); err != 0) return fail(err);
  bool copied = false;
  Status named = give_name(folder, name, naming, before_rename, copied);
  if (!named.ok()) return fail(std::move(named).take_error());
  // The copy's own commit has already synced and swept the target folder.
  if (!copied) {
    // Within a batch of saves the folder is synced once, after the batch's last rename.
    if (!FolderSyncBatch::defer(folder, *env_)) (void)fs::sync_folder(folder, *env_);
    sweep_temporaries_once(folder, *env_);
  }
  // After a rename or link this only closes the descriptor. After a copy a named original still
  // has its name in folder_, and it is removed here.
  discard();
  done_ = true;
  return ok_status();
}

}  // namespace vedided::fs
