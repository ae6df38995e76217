/*
 * Sends each operation through run(), or run_write() for the two writes, where enter() counts the
 * call and matches it against the rules before the base environment is touched. A close after a
 * crash is the one exception. Counts, rules and the crash flag share one mutex, which is released
 * while the base call runs. Nothing resets the counts or the flag, so an object can play only one
 * crash.
 */
#include "common/fault_injection_env.h"

#include <algorithm>
#include <cerrno>

namespace vedided::fs {

void FaultInjectionEnv::fail_nth(FsCall call, int n, int err) {
  std::lock_guard<std::mutex> lock(mutex_);
  // `n` counts from the object's creation, not from this call: a rule for a number already passed
  // never fires. An `err` of 0 would make this a crash rule.
  rules_.push_back({call, n, err});
}

void FaultInjectionEnv::crash_after_nth(FsCall call, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, n, 0});
}

void FaultInjectionEnv::tear_nth_write(int n, std::size_t keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both write() and write_at() count as kWrite, so `n` runs over the two together.
  rules_.push_back({FsCall::kWrite, n, 0, keep});
}

bool FaultInjectionEnv::crashed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return crashed_;
}

int FaultInjectionEnv::count(FsCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<int>(call)];
}

int FaultInjectionEnv::enter(FsCall call, bool& crash_after, std::size_t& keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  crash_after = false;
  keep = kWhole;
  // Counted before the crash check, so calls refused after a crash still show in count().
  const int n = ++counts_[static_cast<int>(call)];
  if (crashed_) return EIO;
  for (const Rule& r : rules_) {
    if (r.call != call || r.n != n) continue;
    // An error rule wins over a crash rule for the same call in either order: the callers return
    // on the error without looking at `crash_after`.
    if (r.err != 0) return r.err;
    crash_after = true;
    // With several tears on one write, the shortest one holds.
    keep = std::min(keep, r.keep);
  }
  return 0;
}

template <class Fn>
int FaultInjectionEnv::run(FsCall call, Fn&& fn) {
  bool crash_after = false;
  std::size_t keep = kWhole;
  if (const int err = enter(call, crash_after, keep); err != 0) return err;
  // Run without the lock, so calls from other threads may still get through until the flag is set
  // below.
  const int result = fn();
  if (crash_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    crashed_ = true;
  }
  return result;
}

template <class Fn>
int FaultInjectionEnv::run_write(std::string_view bytes, Fn&& fn) {
  bool crash_after = false;
  std::size_t keep = kWhole;
  if (const int err = enter(FsCall::kWrite, crash_after, keep); err != 0) return err;
  // With `keep` 4, a write of 10 bytes passes on 4 and is torn; a write of 3 goes through whole,
  // though the crash still follows.
  const bool torn = keep < bytes.size();
  const int result = fn(torn ? bytes.substr(0, keep) : bytes);
  if (crash_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    crashed_ = true;
  }
  // A torn write reports EIO even when its part was written, but an error from the base call is
  // kept.
  return torn && result == 0 ? EIO : result;
}

int FaultInjectionEnv::open(const Path& path, int flags, mode_t mode, int& fd) {
  // Set first because a refused call never reaches the base, and the caller must not be left with
  // a stale descriptor.
  fd = -1;
  return run(FsCall::kOpen, [&] { return base_.open(path, flags, mode, fd); });
}

int FaultInjectionEnv::write(int fd, std::string_view bytes) {
  return run_write(bytes, [&](std::string_view part) { return base_.write(fd, part); });
}

int FaultInjectionEnv::write_at(int fd, std::string_view bytes, off_t offset) {
  return run_write(bytes, [&](std::string_view part) { return base_.write_at(fd, part, offset); });
}

int FaultInjectionEnv::sync(int fd) {
  return run(FsCall::kSync, [&] { return base_.sync(fd); });
}

int FaultInjectionEnv::close(int fd) {
  // A dead process's descriptors are closed by the kernel: after a crash close still runs.
  if (crashed()) {
    (void)base_.close(fd);
    // Returned whatever the base close gave; this path skips enter(), so the call is not counted.
    return EIO;
  }
  return run(FsCall::kClose, [&] { return base_.close(fd); });
}

int FaultInjectionEnv::set_owner_mode(int fd, const struct stat& like) {
  return run(FsCall::kSetOwnerMode, [&] { return base_.set_owner_mode(fd, like); });
}

int FaultInjectionEnv::copy_attributes(const Path& from, int fd) {
  return run(FsCall::kCopyAttributes, [&] { return base_.copy_attributes(from, fd); });
}

int FaultInjectionEnv::link_anonymous(int fd, const Path& to) {
  return run(FsCall::kLink, [&] { return base_.link_anonymous(fd, to); });
}

int FaultInjectionEnv::rename(const Path& from, const Path& to) {
  return run(FsCall::kRename, [&] { return base_.rename(from, to); });
}

int FaultInjectionEnv::rename_no_replace(const Path& from, const Path& to) {
  return run(FsCall::kRenameNoReplace, [&] { return base_.rename_no_replace(from, to); });
}

int FaultInjectionEnv::remove(const Path& path) {
  return run(FsCall::kRemove, [&] { return base_.remove(path); });
}

int FaultInjectionEnv::make_dir(const Path& path, mode_t mode) {
  return run(FsCall::kMakeDir, [&] { return base_.make_dir(path, mode); });
}

int FaultInjectionEnv::stat(const Path& path, struct stat& st, bool follow) {
  return run(FsCall::kStat, [&] { return base_.stat(path, st, follow); });
}

int FaultInjectionEnv::list_dir(const Path& dir, std::vector<std::string>& names) {
  return run(FsCall::kList, [&] { return base_.list_dir(dir, names); });
}

}  // namespace vedided::fs
