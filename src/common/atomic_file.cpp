// AtomicFileWriter and the renames of common/fs.h, through an FsEnv.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/fs.h"

namespace vedided::fs {
namespace {

Error errno_error(int err) { return Error{std::strerror(err)}; }

constexpr std::string_view kTempMarker = ".tmp-";
constexpr int kMaxLinkHops = 40;

// The temporaries that writers of this process have named and not yet renamed or removed: the
// sweep never takes one of them for a crashed writer's.
class LiveTemporaries {
 public:
  void add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.insert(path);
  }
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(path);
  }
  bool contains(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_.contains(path);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

LiveTemporaries& live_temporaries() {
  static LiveTemporaries live;
  return live;
}

Path folder_of(const Path& path) {
  return path.parent_path().empty() ? Path(".") : path.parent_path();
}

// "{name}.tmp-{pid}-{counter}-{random}" beside the target: the writer's process id lets a later
// writer tell a crashed writer's file from a live one; the rest keeps concurrent names apart.
Path temporary_name(const Path& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = target.filename().string();
  name += kTempMarker;
  name += std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
          std::to_string(rng() & 0xffffff);
  return folder_of(target) / name;
}

// The writer's process id of a temporary name's tail "{pid}-{counter}-{random}", all three decimal
// and the random part at most 24 bits; false for any other tail (a user's "song.mp3.tmp-2024-old"
// is not ours to remove).
bool temporary_writer(std::string_view tail, long& pid) {
  unsigned long numbers[3] = {};
  const char* at = tail.data();
  const char* last = tail.data() + tail.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (at == last || *at++ != '-')) return false;
    const auto [end, ec] = std::from_chars(at, last, numbers[i]);
    if (ec != std::errc() || end == at) return false;
    at = end;
  }
  if (at != last || numbers[0] == 0 || numbers[0] > 0x7fffffff || numbers[2] > 0xffffff)
    return false;
  pid = static_cast<long>(numbers[0]);
  return true;
}

// The file a write of `path` replaces: `path`, or the final target of its chain of symlinks
// (which need not exist yet). `st` and `exists` describe that file.
int final_target(FsEnv& env, const Path& path, Path& target, struct stat& st, bool& exists) {
  Path p = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    const int err = env.stat(p, st, /*follow=*/false);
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
    std::error_code ec;
    const Path dest = std::filesystem::read_symlink(p, ec);
    if (ec) return ec.value();
    p = dest.is_absolute() ? dest : folder_of(p) / dest;
  }
  return ELOOP;
}

// The writer process of a temporary whose name holds `pid` no longer runs: another process that
// is gone, or this process when none of its writers owns the name.
bool writer_gone(long pid, const Path& temporary) {
  if (pid == ::getpid()) return !live_temporaries().contains(temporary.string());
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(Path path, FsEnv& env) : env_(env), path_(std::move(path)) {
  struct stat st {};
  bool exists = false;
  Path target;
  if (const int err = final_target(env_, path_, target, st, exists); err != 0) {
    status_ = errno_error(err);
    return;
  }
  path_ = std::move(target);
  // An anonymous file leaves nothing behind if the process dies before commit() names it.
  int err = env_.open(folder_of(path_), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644, fd_);
  if (err == 0) {
    anonymous_ = true;
  } else if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
    name_temporary();
    err = env_.open(tmp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644, fd_);
    if (err != 0) forget_temporary();  // nothing was created
  }
  if (err != 0) {
    fd_ = -1;
    status_ = errno_error(err);
    return;
  }
  if (exists) {
    int e = env_.set_owner_mode(fd_, st);
    if (e == 0) e = env_.copy_attributes(path_, fd_);
    if (e != 0) (void)fail(e);
  }
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::name_temporary() {
  tmp_ = temporary_name(path_);
  live_temporaries().add(tmp_.string());
}

void AtomicFileWriter::forget_temporary() {
  if (tmp_.empty()) return;
  live_temporaries().remove(tmp_.string());
  tmp_.clear();
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) (void)env_.close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) (void)env_.remove(tmp_);
  forget_temporary();
}

Status AtomicFileWriter::fail(int err) {
  if (status_.ok()) status_ = errno_error(err);
  discard();
  return status_;
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (!status_.ok() || bytes.empty()) return;
  if (const int err = env_.write(fd_, bytes); err != 0) (void)fail(err);
}

Status AtomicFileWriter::commit() {
  if (!status_.ok()) return status_;
  if (fd_ < 0) return Error{"already committed"};
  if (const int err = env_.sync(fd_); err != 0) return fail(err);
  if (anonymous_) {
    name_temporary();
    if (const int err = env_.link_anonymous(fd_, tmp_); err != 0) {
      forget_temporary();  // the name was not given
      return fail(err);
    }
  }
  const int fd = std::exchange(fd_, -1);
  if (const int err = env_.close(fd); err != 0) return fail(err);
  if (const int err = env_.rename(tmp_, path_); err != 0) return fail(err);
  forget_temporary();  // the name now belongs to the target
  // Make the rename itself durable.
  const Path dir = folder_of(path_);
  int dfd = -1;
  if (env_.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, dfd) == 0) {
    (void)env_.sync(dfd);
    (void)env_.close(dfd);
  }
  sweep_stale_temporaries(dir);
  return ok_status();
}

void AtomicFileWriter::sweep_stale_temporaries(const Path& dir) {
  std::vector<std::string> names;
  if (env_.list_dir(dir, names) != 0) return;
  const std::string prefix = path_.filename().string() + std::string(kTempMarker);
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    long pid = 0;
    if (!temporary_writer(std::string_view(name).substr(prefix.size()), pid)) continue;
    const Path temporary = dir / name;
    if (writer_gone(pid, temporary)) (void)env_.remove(temporary);
  }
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

Result<Path> set_aside_unreadable(const Path& path, FsEnv& env) {
  const std::string base = path.string() + ".unreadable-" + std::to_string(now_millis());
  Path target = base;
  Status moved = rename_no_replace(path, target, env);
  for (int n = 1; !moved && n < 10; ++n) {
    target = base + "-" + std::to_string(n);
    moved = rename_no_replace(path, target, env);
  }
  if (!moved) return std::move(moved).take_error();
  return target;
}

}  // namespace vedided::fs
