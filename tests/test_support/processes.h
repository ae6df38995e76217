// Process ids for tests of the writers' liveness rule: one whose process has exited and been
// reaped, so that no process of that id runs (until the system hands the id out again).
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vedided::test_support {

inline pid_t gone_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace vedided::test_support
