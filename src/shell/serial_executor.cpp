/*
 * Passes functions from any thread through a locked queue to one worker thread, which runs them in
 * order.
 */
#include "shell/serial_executor.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "common/log.h"

namespace vedided::host {

// `thread_` is the last member declared, so the mutex, condition and queue exist before `loop`
// uses them.
SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialExecutor::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void SerialExecutor::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Checking the queue rather than `stopping_` lets queued functions finish first, including
      // ones they post themselves.
      if (queue_.empty()) return;  // stopping and drained
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so `fn` may call `post` without deadlock.
    try {
      fn();
    } catch (const std::exception& e) {
      log::error_line(std::string("[Vedided] main executor task failed: ") + e.what());
    } catch (...) {
      log::error_line("[Vedided] main executor task failed");
    }
  }
}

}  // namespace vedided::host
