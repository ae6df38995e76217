/*
 * Forwards each file-system operation to `base_`, after checking whether a test asked for that
 * call to fail, crash or be cut short. Most operations pass through `run`, and the two writes
 * through `run_write`; both ask `enter` to count the call and match it against the rules, and both
 * record a crash once the real call has returned. The rules, counters and crash flag are shared
 * under `mutex_`, which is released while `base_` works. Counting starts with the object, so a
 * rule has to be added before the call it aims at.
 */
#include "test_support/fault_injection_env.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace vedided::fs {

// `n` counts from construction, not from here: after three writes, a rule for write 2 never fires.
// `err` must not be 0, because `enter` takes a zero error for a crash rule.
void FaultInjectionEnv::fail_nth(FsCall call, int n, int err) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, n, err});
}

void FaultInjectionEnv::crash_after_nth(FsCall call, int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, n, 0});
}

// With `keep` at or above the write's size nothing is cut: the write runs whole and returns its
// own result, and the crash still follows.
void FaultInjectionEnv::tear_nth_write(int n, std::size_t keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({FsCall::kWrite, n, 0, keep});
}

void FaultInjectionEnv::tear_nth_write_at_page(int n, std::size_t pages) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({FsCall::kWrite, n, 0, pages, true});
}

void FaultInjectionEnv::refuse_unnamed_files(int err) {
  std::lock_guard<std::mutex> lock(mutex_);
  unnamed_refusal_ = err;
}

bool FaultInjectionEnv::crashed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return crashed_;
}

int FaultInjectionEnv::count(FsCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<int>(call)];
}

int FaultInjectionEnv::enter(FsCall call, bool& crash_after, std::size_t& keep, off_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  crash_after = false;
  keep = kWhole;
  // Counting comes before the crash check, so calls answered with EIO after a crash still raise
  // the count.
  const int n = ++counts_[static_cast<int>(call)];
  if (crashed_) return EIO;
  for (const Rule& r : rules_) {
    if (r.call != call || r.n != n) continue;
    // An error rule wins over a crash rule for the same call: the callers return on the error
    // without looking at `crash_after`.
    if (r.err != 0) return r.err;
    crash_after = true;
    if (r.at_page) {
      constexpr std::size_t kPage = 4096;
      const std::size_t into = offset < 0 ? 0 : static_cast<std::size_t>(offset) % kPage;
      // For a write at offset 5000, `into` is 904: `pages` 0 keeps 3192 bytes, up to file offset
      // 8192, and `pages` 1 keeps 7288, up to 12288. When several rules hit one write, the
      // shortest cut holds.
      keep = std::min(keep, kPage - into + r.keep * kPage);
    } else {
      keep = std::min(keep, r.keep);
    }
  }
  return 0;
}

template <class Fn>
int FaultInjectionEnv::run(FsCall call, Fn&& fn) {
  bool crash_after = false;
  std::size_t keep = kWhole;
  if (const int err = enter(call, crash_after, keep); err != 0) return err;
  const int result = fn();
  // The crash is recorded even if `fn` failed, and the crashing call still returns its real
  // result; EIO starts with the next call. A call on another thread that has already passed
  // `enter` still runs.
  if (crash_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    crashed_ = true;
  }
  return result;
}

template <class Fn>
int FaultInjectionEnv::run_write(std::string_view bytes, off_t offset, Fn&& fn) {
  bool crash_after = false;
  std::size_t keep = kWhole;
  if (const int err = enter(FsCall::kWrite, crash_after, keep, offset); err != 0) return err;
  const bool torn = keep < bytes.size();
  const int result = fn(torn ? bytes.substr(0, keep) : bytes);
  if (crash_after) {
    std::lock_guard<std::mutex> lock(mutex_);
    crashed_ = true;
  }
  // A torn write whose kept part succeeded reports EIO, so the caller can't take it for complete;
  // an error from `base_` itself is passed on.
  return torn && result == 0 ? EIO : result;
}

int FaultInjectionEnv::open_at(int dir, const char* name, int flags, mode_t mode, int& fd) {
  fd = -1;
  // O_TMPFILE contains the O_DIRECTORY bit on Linux, so the whole mask is compared; a plain
  // nonzero test would also catch ordinary directory opens.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unnamed_refusal_ != 0) return unnamed_refusal_;
  }
  return run(FsCall::kOpen, [&] { return base_.open_at(dir, name, flags, mode, fd); });
}

int FaultInjectionEnv::open_resolved(int dir, const char* name, int flags, std::uint64_t resolve,
                                     int& fd) {
  fd = -1;
  return run(FsCall::kOpen, [&] { return base_.open_resolved(dir, name, flags, resolve, fd); });
}

int FaultInjectionEnv::duplicate(int fd, int& copy) {
  // Set before `run`, since a refused call never reaches `base_` to fill it in. Duplicates share
  // the kOpen counter with both opens.
  copy = -1;
  return run(FsCall::kOpen, [&] { return base_.duplicate(fd, copy); });
}

int FaultInjectionEnv::write(int fd, std::string_view bytes) {
  return run_write(bytes, -1, [&](std::string_view part) { return base_.write(fd, part); });
}

int FaultInjectionEnv::write_at(int fd, std::string_view bytes, off_t offset) {
  return run_write(bytes, offset,
                   [&](std::string_view part) { return base_.write_at(fd, part, offset); });
}

int FaultInjectionEnv::read_at(int fd, char* out, std::size_t size, off_t offset,
                               std::size_t& got) {
  got = 0;
  return run(FsCall::kRead, [&] { return base_.read_at(fd, out, size, offset, got); });
}

int FaultInjectionEnv::sync(int fd) {
  return run(FsCall::kSync, [&] { return base_.sync(fd); });
}

int FaultInjectionEnv::allocate(int fd, int mode, off_t offset, off_t length) {
  return run(FsCall::kResize, [&] { return base_.allocate(fd, mode, offset, length); });
}

int FaultInjectionEnv::truncate(int fd, off_t length) {
  return run(FsCall::kResize, [&] { return base_.truncate(fd, length); });
}

int FaultInjectionEnv::close(int fd) {
  // A dead process's descriptors are closed by the kernel: after a crash close still runs.
  if (crashed()) {
    (void)base_.close(fd);
    return EIO;
  }
  return run(FsCall::kClose, [&] { return base_.close(fd); });
}

// Shares one counter with `set_mode`: an owner change followed by a mode change are calls 1 and 2
// of kSetOwnerMode.
int FaultInjectionEnv::set_owner(int fd, uid_t uid, gid_t gid) {
  return run(FsCall::kSetOwnerMode, [&] { return base_.set_owner(fd, uid, gid); });
}

int FaultInjectionEnv::set_mode(int fd, mode_t mode) {
  return run(FsCall::kSetOwnerMode, [&] { return base_.set_mode(fd, mode); });
}

// Listing, getting and setting attributes all advance the same counter, so `n` depends on how many
// attributes were handled before.
int FaultInjectionEnv::list_attributes(int fd, std::string& names) {
  return run(FsCall::kCopyAttributes, [&] { return base_.list_attributes(fd, names); });
}

int FaultInjectionEnv::get_attribute(int fd, const char* name, std::string& value) {
  return run(FsCall::kCopyAttributes, [&] { return base_.get_attribute(fd, name, value); });
}

int FaultInjectionEnv::set_attribute(int fd, const char* name, std::string_view value) {
  return run(FsCall::kCopyAttributes, [&] { return base_.set_attribute(fd, name, value); });
}

int FaultInjectionEnv::get_inode_flags(int fd, int& flags) {
  return run(FsCall::kInodeFlags, [&] { return base_.get_inode_flags(fd, flags); });
}

int FaultInjectionEnv::set_inode_flags(int fd, int flags) {
  return run(FsCall::kInodeFlags, [&] { return base_.set_inode_flags(fd, flags); });
}

int FaultInjectionEnv::link_at(int from_dir, const char* from, int to_dir, const char* to,
                               int flags) {
  return run(FsCall::kLink, [&] { return base_.link_at(from_dir, from, to_dir, to, flags); });
}

int FaultInjectionEnv::rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  return run(FsCall::kRename, [&] { return base_.rename_at(from_dir, from, to_dir, to); });
}

int FaultInjectionEnv::rename_no_replace_at(int from_dir, const char* from, int to_dir,
                                            const char* to) {
  return run(FsCall::kRenameNoReplace,
             [&] { return base_.rename_no_replace_at(from_dir, from, to_dir, to); });
}

int FaultInjectionEnv::unlink_at(int dir, const char* name, int flags) {
  return run(FsCall::kRemove, [&] { return base_.unlink_at(dir, name, flags); });
}

int FaultInjectionEnv::make_dir_at(int dir, const char* name, mode_t mode) {
  return run(FsCall::kMakeDir, [&] { return base_.make_dir_at(dir, name, mode); });
}

int FaultInjectionEnv::stat_at(int dir, const char* name, struct stat& st, int flags) {
  return run(FsCall::kStat, [&] { return base_.stat_at(dir, name, st, flags); });
}

// Counted as kStat, together with `stat_at`.
int FaultInjectionEnv::read_link_at(int dir, const char* name, std::string& target) {
  return run(FsCall::kStat, [&] { return base_.read_link_at(dir, name, target); });
}

int FaultInjectionEnv::list_dir(int dir, std::vector<std::string>& names) {
  return run(FsCall::kList, [&] { return base_.list_dir(dir, names); });
}

// True only the first time a pair is seen. The device is part of the key because inode numbers are
// unique only within one file system. This neither counts as a call nor changes after a crash.
bool FaultInjectionEnv::first_visit(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(mutex_);
  return visited_.emplace(dev, ino).second;
}

}  // namespace vedided::fs
