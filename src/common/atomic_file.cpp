// AtomicFileWriter over the one temporary-file writer, and the renames of common/fs.h, through an
// FsEnv.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/fs.h"

namespace vedided::fs {
namespace {

constexpr int kMaxLinkHops = 40;

Path folder_of(const Path& path) {
  return path.parent_path().empty() ? Path(".") : path.parent_path();
}

// The file a write of `path` replaces: `path`, or the final target of its chain of symlinks
// (which need not exist yet). `exists` tells whether something stands there.
int final_target(FsEnv& env, const Path& path, Path& target, bool& exists) {
  Path p = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat st {};
    const int err = env.stat_at(AT_FDCWD, p.c_str(), st, AT_SYMLINK_NOFOLLOW);
    if (err == ENOENT) {
      target = p;
      exists = false;
      return 0;
    }
    if (err != 0) return err;
    if (!S_ISLNK(st.st_mode)) {
      target = p;
      exists = true;
      return 0;
    }
    std::string dest;
    if (const int e = env.read_link_at(AT_FDCWD, p.c_str(), dest); e != 0) return e;
    p = Path(dest).is_absolute() ? Path(dest) : folder_of(p) / dest;
  }
  return ELOOP;
}

// The folder `dir` for the writer: open for reading where it may be (so that it can be fsynced
// and swept directly), else only as a place (O_PATH).
int open_folder(FsEnv& env, const Path& dir, int& fd) {
  const int err = env.open_at(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
  if (err != EACCES) return err;
  return env.open_at(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0, fd);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(Path path, FsEnv& env) : env_(env) {
  Path target;
  bool exists = false;
  if (const int err = final_target(env_, path, target, exists); err != 0) {
    status_ = errno_error(err);
    return;
  }
  name_ = target.filename().string();
  int folder = -1;
  if (const int err = open_folder(env_, folder_of(target), folder); err != 0) {
    status_ = errno_error(err);
    return;
  }
  folder_ = UniqueFd(folder);
  Result<TempFile> file = TempFile::create(folder_.get(), env_);
  if (!file.ok()) {
    fail(std::move(file).take_error());
    return;
  }
  file_.emplace(std::move(*file));
  if (!exists) return;
  Status kept = file_->keep_attributes_at(folder_.get(), name_);
  if (!kept.ok()) fail(std::move(kept).take_error());
}

AtomicFileWriter::~AtomicFileWriter() = default;

void AtomicFileWriter::fail(Error error) {
  if (status_.ok()) status_ = std::move(error);
  file_.reset();
  folder_.reset();
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (!status_.ok() || !file_) return;
  Status written = file_->write(bytes);
  if (!written.ok()) fail(std::move(written).take_error());
}

Status AtomicFileWriter::commit() {
  if (!status_.ok()) return status_;
  if (!file_) return Error{"already committed"};
  Status committed = file_->commit(folder_.get(), name_, Naming::kReplace);
  file_.reset();
  folder_.reset();
  if (committed.ok()) return ok_status();
  fail(std::move(committed).take_error());
  return status_;
}

Status atomic_write_file(const Path& path, std::string_view bytes, FsEnv& env) {
  AtomicFileWriter file(path, env);
  file.write(bytes);
  return file.commit();
}

Status rename_no_replace(const Path& from, const Path& to, FsEnv& env) {
  if (const int err = env.rename_no_replace(from, to); err != 0) return errno_error(err);
  return ok_status();
}

}  // namespace vedided::fs
