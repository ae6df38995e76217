// Gives back to the system the memory that the allocator keeps after work that needed a lot of it
// (a library cache parsed, a large reply written), once the program has been idle for a moment:
// when no work has run for `idle` since the last one ended and the resident size stands at least
// `growth` bytes above what it was after the last hand-back, the allocator is trimmed
// (malloc_trim). Work that starts meanwhile cancels the wait, so back-to-back commands never
// re-fault pages given back between them. Thread-safe; the wait runs on a thread of this object's
// own (started at the first wait), which the destructor joins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vedided::shell {

// The resident size of this process in bytes (0 when it cannot be read).
std::size_t resident_bytes();

class MemoryReturn {
 public:
  static constexpr std::size_t kDefaultGrowth = std::size_t{8} << 20;
  static constexpr std::chrono::milliseconds kDefaultIdle{2000};

  // Runs `fire` once `delay` has passed. A firing that is no longer the latest wait, or that
  // comes while work runs, does nothing.
  using IdleTimer =
      std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

  struct Options {
    std::size_t growth = kDefaultGrowth;
    std::chrono::milliseconds idle = kDefaultIdle;
    // Empty: the object's own thread waits. Tests pass a timer that they fire themselves.
    IdleTimer timer;
    // Called after each idle check, on the thread that made it, with whether it trimmed.
    std::function<void(bool trimmed)> on_checked;
  };

  MemoryReturn() : MemoryReturn(Options{}) {}
  explicit MemoryReturn(Options options);
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // Work starts (a command arrived): no hand-back until every started work has ended.
  void begin_work();
  // That work ended: with none other running, the idle wait starts over.
  void end_work();
  // The entry point for "hand memory back when idle", for any part of the program whose work
  // ended (a server whose connections closed): with no work running, the idle wait starts over.
  void hand_back_when_idle();

 private:
  using Clock = std::chrono::steady_clock;

  void wait_locked(std::unique_lock<std::mutex>& lock);
  void idle_check(std::uint64_t wait);
  void trim();
  void wait_loop();

  const Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int running_ = 0;                            // work begun and not ended
  std::uint64_t wait_ = 0;                     // the latest wait; any start of work moves it on too
  std::optional<Clock::time_point> deadline_;  // of the own thread's wait
  bool stopping_ = false;
  std::thread waiter_;

  std::mutex check_mutex_;  // one check at a time
  std::size_t mark_;        // resident size after the last hand-back
};

}  // namespace vedided::shell
