#include "shell/memory_return.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>

namespace vedided::shell {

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

MemoryReturn::MemoryReturn(std::size_t growth) : growth_(growth), mark_(resident_bytes()) {}

void MemoryReturn::check(BlockingPool* pool) {
  const std::size_t now = resident_bytes();
  std::size_t mark = mark_.load(std::memory_order_relaxed);
  // Memory given back meanwhile lowers the mark, so that the next growth counts from there.
  while (now < mark && !mark_.compare_exchange_weak(mark, now, std::memory_order_relaxed)) {
  }
  if (now < mark + growth_) return;
  if (trimming_.exchange(true, std::memory_order_acq_rel)) return;
  if (pool == nullptr) {
    trim();
    return;
  }
  pool->post([this] { trim(); });
}

void MemoryReturn::trim() {
  ::malloc_trim(0);
  mark_.store(resident_bytes(), std::memory_order_relaxed);
  trimming_.store(false, std::memory_order_release);
}

}  // namespace vedided::shell
