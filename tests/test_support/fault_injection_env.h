// A file-system environment for tests that passes every call to another one (the test names it,
// mostly the system's) and counts the calls of each kind, failing the Nth call of a kind, or
// letting it run (or, for a write, run part way) and "crashing" right after it. After a crash every
// call fails with EIO and does nothing, as if the process had died, except close, which the kernel
// would do anyway; the files stand as the crash left them (a process crash, not a power loss:
// written data is not dropped). Each fake is a run of its own: first_visit remembers only what was
// asked of it, so a new fake after a crash is the program started again. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/fs_env.h"

namespace vedided::fs {

class FaultInjectionEnv final : public FsEnv {
 public:
  explicit FaultInjectionEnv(FsEnv& base) : base_(base) {}

  // The `n`th call of `call` (counted from 1) fails with `err` and does nothing.
  void fail_nth(FsCall call, int n, int err = EIO);
  // The `n`th call of `call` runs; then the process counts as crashed.
  void crash_after_nth(FsCall call, int n);
  // The `n`th write writes only its first `keep` bytes; then the process counts as crashed (a
  // kill between the pages of one write, which the kernel lets a fatal signal cut).
  void tear_nth_write(int n, std::size_t keep);
  // The same, cut where a kill cuts it: at the end of the file's memory page that the write's
  // first byte lies in, or `pages` pages further (a write with no offset of its own is taken to
  // start a page).
  void tear_nth_write_at_page(int n, std::size_t pages = 0);
  // Every open of an unnamed file (O_TMPFILE) fails with `err`, as on a file system without
  // them; such a refusal is not counted as a call.
  void refuse_unnamed_files(int err = EOPNOTSUPP);

  bool crashed() const;
  // The calls of `call` so far (a refused one included).
  int count(FsCall call) const;

  int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) override;
  int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve, int& fd) override;
  int duplicate(int fd, int& copy) override;
  int write(int fd, std::string_view bytes) override;
  int write_at(int fd, std::string_view bytes, off_t offset) override;
  int read_at(int fd, char* out, std::size_t size, off_t offset, std::size_t& got) override;
  int sync(int fd) override;
  int allocate(int fd, int mode, off_t offset, off_t length) override;
  int truncate(int fd, off_t length) override;
  int close(int fd) override;
  int set_owner(int fd, uid_t uid, gid_t gid) override;
  int set_mode(int fd, mode_t mode) override;
  int list_attributes(int fd, std::string& names) override;
  int get_attribute(int fd, const char* name, std::string& value) override;
  int set_attribute(int fd, const char* name, std::string_view value) override;
  int get_inode_flags(int fd, int& flags) override;
  int set_inode_flags(int fd, int flags) override;
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
  int rename_at(int from_dir, const char* from, int to_dir, const char* to) override;
  int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) override;
  int unlink_at(int dir, const char* name, int flags) override;
  int make_dir_at(int dir, const char* name, mode_t mode) override;
  int stat_at(int dir, const char* name, struct stat& st, int flags) override;
  int read_link_at(int dir, const char* name, std::string& target) override;
  int list_dir(int dir, std::vector<std::string>& names) override;
  bool first_visit(dev_t dev, ino_t ino) override;

 private:
  static constexpr std::size_t kWhole = SIZE_MAX;
  struct Rule {
    FsCall call;
    int n;
    int err;                    // 0: crash after the call
    std::size_t keep = kWhole;  // the bytes a torn write writes
    bool at_page = false;       // `keep` counts pages past the first page boundary
  };
  // Counts the call; returns the error to answer without running it, or 0 to run it (then
  // `crash_after` tells whether the process crashes once it ran, and `keep` how many bytes of a
  // write run, a write that starts at `offset` of its file; -1 when it does not say).
  int enter(FsCall call, bool& crash_after, std::size_t& keep, off_t offset = -1);
  template <class Fn>
  int run(FsCall call, Fn&& fn);
  // A write of `bytes` at `offset` (-1: the file's position) through `fn(bytes)`, torn where a
  // rule says so.
  template <class Fn>
  int run_write(std::string_view bytes, off_t offset, Fn&& fn);

  FsEnv& base_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  int counts_[kFsCallKinds] = {};
  bool crashed_ = false;
  int unnamed_refusal_ = 0;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace vedided::fs
