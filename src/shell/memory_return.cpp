/*
 * Gives freed heap memory back to the system once work has been idle for a while and the resident
 * size has grown enough. Starting work cancels the pending wait, and the end of the last running
 * piece starts a new one, timed by an outside timer or by a thread created on first use. Each wait
 * carries a number, so a check that comes due late can tell it has been replaced. `mutex_` guards
 * this schedule, while `check_mutex_` guards the measuring and trimming.
 */
#include "shell/memory_return.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <utility>

namespace vedided::shell {

// Returns 0 when the size cannot be read. Otherwise the second field counts: "5000 1200 300" with
// 4096-byte pages gives 1200 * 4096 = 4915200.
std::size_t resident_bytes() {
  // statm: "size resident shared ..." in pages.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return 0;
  const char* p = buf;
  const char* end = buf + n;
  while (p < end && *p != ' ') ++p;
  std::size_t pages = 0;
  if (p == end || std::from_chars(p + 1, end, pages).ec != std::errc()) return 0;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

MemoryReturn::MemoryReturn(Options options)
    : options_(std::move(options)), mark_(resident_bytes()) {}

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that the waiter cannot miss it between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  if (waiter_.joinable()) waiter_.join();
}

void MemoryReturn::begin_work() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++running_;
  // Makes a check already handed to an outside timer stale; clearing the deadline does the same
  // for the waiter thread.
  ++wait_;
  deadline_.reset();
}

void MemoryReturn::end_work() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An unmatched call leaves the count at zero instead of taking it below.
  if (running_ > 0) --running_;
  if (running_ == 0) wait_locked(lock);
}

void MemoryReturn::hand_back_when_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_ == 0) wait_locked(lock);
}

// Starts a new wait, which replaces any earlier one. Releases the lock before handing the wait to
// an outside timer.
void MemoryReturn::wait_locked(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t wait = ++wait_;
  if (options_.timer) {
    // The timer may run the check at once on this thread, and `idle_check` takes the same mutex.
    lock.unlock();
    // The callback holds a bare `this`, so the timer must not run it after this object is
    // destroyed.
    options_.timer(options_.idle, [this, wait] { idle_check(wait); });
    return;
  }
  deadline_ = Clock::now() + options_.idle;
  if (!waiter_.joinable()) waiter_ = std::thread([this] { wait_loop(); });
  lock.unlock();
  wake_.notify_all();
}

void MemoryReturn::wait_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!deadline_) {
      wake_.wait(lock);
      continue;
    }
    if (Clock::now() < *deadline_) {
      // Waking proves nothing by itself: the loop tests the flag and the deadline again, since
      // work may have cleared or moved it meanwhile.
      wake_.wait_until(lock, *deadline_);
      continue;
    }
    // Cleared first so that one wait leads to one check. The number is copied under the lock, so
    // work that begins after the unlock still makes this check stale.
    deadline_.reset();
    const std::uint64_t wait = wait_;
    lock.unlock();
    idle_check(wait);
    lock.lock();
  }
}

void MemoryReturn::idle_check(std::uint64_t wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wait != wait_ || running_ > 0) return;
  }
  // A separate mutex, so that work can begin and end while a slow trim is under way.
  std::lock_guard<std::mutex> check(check_mutex_);
  const std::size_t now = resident_bytes();
  // Memory given back meanwhile lowers the mark, so that the next growth counts from there.
  if (now < mark_) mark_ = now;
  // With a mark of 100 MB and a growth of 50 MB, 149 MB is left alone and 150 MB is trimmed. Had
  // the size first fallen to 80 MB, the limit would be 130 MB.
  const bool grown = now >= mark_ + options_.growth;
  if (grown) trim();
  // Runs with `check_mutex_` still held, so the callback must not lead to another check on the
  // same thread.
  if (options_.on_checked) options_.on_checked(grown);
}

void MemoryReturn::trim() {
  ::malloc_trim(0);
  // Measured after the trim, so the next growth counts from what really remained. The caller holds
  // `check_mutex_`.
  mark_ = resident_bytes();
}

}  // namespace vedided::shell
