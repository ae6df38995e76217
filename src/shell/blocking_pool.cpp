/*
 * Runs posted functions on fixed threads that share one locked queue and sleep on a condition
 * variable while it is empty.
 */
#include "shell/blocking_pool.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "common/log.h"

namespace vedided::shell {

BlockingPool::BlockingPool(unsigned threads) {
  // With no threads, posted work would never run.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker between testing the condition and sleeping cannot miss the
    // wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void BlockingPool::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void BlockingPool::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping; while work remains, workers keep taking it.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is released by now, so a slow task blocks neither post nor other workers. An
    // exception leaving the thread would end the process.
    try {
      fn();
    } catch (const std::exception& e) {
      log::error_line(std::string("[Vedided] blocking task failed: ") + e.what());
    } catch (...) {
      log::error_line("[Vedided] blocking task failed");
    }
  }
}

}  // namespace vedided::shell
