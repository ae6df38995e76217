// A file-system environment for tests that passes every call to another one (the system's by
// default) and counts the calls of each kind, failing the Nth call of a kind, or letting it run
// (or, for a write, run part way) and "crashing" right after it. After a crash every call fails
// with EIO and does nothing, as if the process had died, except close, which the kernel would do
// anyway; the files stand as the crash left them (a process crash, not a power loss: written data
// is not dropped). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/fs_env.h"

namespace vedided::fs {

class FaultInjectionEnv final : public FsEnv {
 public:
  explicit FaultInjectionEnv(FsEnv& base = system_env()) : base_(base) {}

  // The `n`th call of `call` (counted from 1) fails with `err` and does nothing.
  void fail_nth(FsCall call, int n, int err = EIO);
  // The `n`th call of `call` runs; then the process counts as crashed.
  void crash_after_nth(FsCall call, int n);
  // The `n`th write writes only its first `keep` bytes; then the process counts as crashed (a
  // kill between the pages of one write, which the kernel lets a fatal signal cut).
  void tear_nth_write(int n, std::size_t keep);

  bool crashed() const;
  // The calls of `call` so far (a refused one included).
  int count(FsCall call) const;

  int open(const Path& path, int flags, mode_t mode, int& fd) override;
  int write(int fd, std::string_view bytes) override;
  int write_at(int fd, std::string_view bytes, off_t offset) override;
  int sync(int fd) override;
  int close(int fd) override;
  int set_owner_mode(int fd, const struct stat& like) override;
  int copy_attributes(const Path& from, int fd) override;
  int link_anonymous(int fd, const Path& to) override;
  int rename(const Path& from, const Path& to) override;
  int rename_no_replace(const Path& from, const Path& to) override;
  int remove(const Path& path) override;
  int make_dir(const Path& path, mode_t mode) override;
  int stat(const Path& path, struct stat& st, bool follow) override;
  int list_dir(const Path& dir, std::vector<std::string>& names) override;

 private:
  static constexpr std::size_t kWhole = SIZE_MAX;
  struct Rule {
    FsCall call;
    int n;
    int err;                    // 0: crash after the call
    std::size_t keep = kWhole;  // the bytes a torn write writes
  };
  // Counts the call; returns the error to answer without running it, or 0 to run it (then
  // `crash_after` tells whether the process crashes once it ran, and `keep` how many bytes of a
  // write run).
  int enter(FsCall call, bool& crash_after, std::size_t& keep);
  template <class Fn>
  int run(FsCall call, Fn&& fn);
  // A write of `bytes` through `fn(bytes)`, torn where a rule says so.
  template <class Fn>
  int run_write(std::string_view bytes, Fn&& fn);

  FsEnv& base_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  int counts_[kFsCallKinds] = {};
  bool crashed_ = false;
};

}  // namespace vedided::fs
