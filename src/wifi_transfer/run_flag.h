// The running flag of one service start: read without waiting by the service tasks, cleared once
// by the next start or a stop, and a sleep that a stop cuts short. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vedided::wifi {

class RunFlag {
 public:
  bool is_running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
  }

  // Clears the flag for good and wakes every task sleeping in wait_for.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    stopped_.notify_all();
  }

  // Sleeps for `d` or until stopped; true while still running afterwards.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait_for(lock, d, [this] { return !running_; });
    return running_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable stopped_;
  bool running_ = true;
};

}  // namespace vedided::wifi
