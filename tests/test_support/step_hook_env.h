// A file-system environment that holds a command at one step: a hook runs once, just before the
// first open, openat2 or stat whose name contains `needle` (the test changes the tree there, and
// the command goes on when the hook returns); every call is then passed on. With
// `without_openat2` every openat2 answers ENOSYS, as on a kernel without it (the process then
// stops asking the kernel: run such a test in a child process). Thread-safe.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "common/fs_env.h"

namespace vedided::test_support {

class StepHookEnv final : public fs::ForwardingEnv {
 public:
  StepHookEnv(std::string needle, std::function<void()> hook, bool without_openat2 = false)
      : ForwardingEnv(fs::system_env()),
        needle_(std::move(needle)),
        hook_(std::move(hook)),
        without_openat2_(without_openat2) {}

  int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) override {
    at(name);
    return base_.open_at(dir, name, flags, mode, fd);
  }
  int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve, int& fd) override {
    if (without_openat2_) return ENOSYS;
    at(name);
    return base_.open_resolved(dir, name, flags, resolve, fd);
  }
  int stat_at(int dir, const char* name, struct stat& st, int flags) override {
    at(name);
    return base_.stat_at(dir, name, st, flags);
  }

  bool fired() const { return fired_.load(); }

 private:
  void at(const char* name) {
    if (needle_.empty() || std::string(name).find(needle_) == std::string::npos) return;
    if (!fired_.exchange(true)) hook_();
  }

  const std::string needle_;
  const std::function<void()> hook_;
  const bool without_openat2_;
  std::atomic<bool> fired_{false};
};

}  // namespace vedided::test_support
