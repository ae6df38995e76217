// The async runtime: an event loop on a few threads for async command tasks and long-lived
// network tasks, plus a separate blocking pool. Thread-safe. Destruction stops the loop (tasks
// still queued do not run) and joins every thread; it must not run on one of the runtime's threads.
#pragma once

#include <functional>
#include <memory>

#include "shell/blocking_pool.h"

namespace vedided::shell {

class Runtime {
 public:
  // Zero picks the default: async threads from the core count (2 to 4), 8 blocking threads.
  explicit Runtime(unsigned async_threads = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts a detached task on the async threads. A task that throws is dropped with a line on
  // stderr.
  void spawn(std::function<void()> task);
  BlockingPool& blocking() { return blocking_; }

  struct Loop;  // the event loop; reached through shell/runtime_loop.h by socket code
  Loop& loop() { return *loop_; }

 private:
  std::unique_ptr<Loop> loop_;
  BlockingPool blocking_;
};

}  // namespace vedided::shell
