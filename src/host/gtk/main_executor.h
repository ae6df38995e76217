// The MainExecutor of the desktop host: functions posted from any thread run on the GLib main
// context of the main thread, one at a time in posting order, never inline in post(). Functions
// still queued when the loop stops are dropped with the executor.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace vedided::host::gtk {

class GlibMainExecutor final : public MainExecutor {
 public:
  GlibMainExecutor();
  ~GlibMainExecutor() override;
  GlibMainExecutor(const GlibMainExecutor&) = delete;
  GlibMainExecutor& operator=(const GlibMainExecutor&) = delete;

  void post(std::function<void()> fn) override;
  // True on the thread that created the executor (the GTK main thread).
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::thread::id main_thread_;
};

}  // namespace vedided::host::gtk
