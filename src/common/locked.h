// A value behind a mutex with a poisoned mark. A holder that fails (throws) while holding the lock
// sets the mark for the life of the object and leaves the value as it was left; every later use
// reports "state poisoned". Thread-safe; the lock is held only while `fn` runs.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/result.h"

namespace vedided {

inline constexpr const char* kStatePoisoned = "state poisoned";

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T initial) : value_(std::move(initial)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs fn(T&) under the lock and returns its result; "state poisoned" when the mark is set.
  template <class F>
  auto with(F&& fn) -> Result<std::invoke_result_t<F, T&>> {
    using R = std::invoke_result_t<F, T&>;
    std::lock_guard<std::mutex> lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return Error{kStatePoisoned};
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(fn)(value_);
        return Result<void>();
      } else {
        return Result<R>(std::forward<F>(fn)(value_));
      }
    } catch (...) {
      poisoned_.store(true, std::memory_order_relaxed);
      throw;
    }
  }

  Result<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return Error{kStatePoisoned};
    return value_;
  }

  Status set(T value) {
    return with([&](T& v) { v = std::move(value); });
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

  // Marks the lock as poisoned, as a failed holder would; used by tests and fault injection.
  void poison() {
    std::lock_guard<std::mutex> lock(mutex_);
    poisoned_.store(true, std::memory_order_relaxed);
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace vedided
