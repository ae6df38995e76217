// Processes for tests: an id whose process has exited and been reaped, so that no process of that
// id runs (until the system hands the id out again), for the writers' liveness rule; a writer
// killed at some moment of its work, for the crash tests.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vedided::test_support {

inline pid_t gone_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return pid;
}

// Runs `work` again and again in a child process, which is killed (SIGKILL) after `delay` and
// reaped: the kill lands wherever the work stands then. False when the child could not be made.
template <typename Work>
bool killed_at_some_moment(Work&& work, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    for (;;) work();
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  return ::waitpid(child, nullptr, 0) == child;
}

}  // namespace vedided::test_support
