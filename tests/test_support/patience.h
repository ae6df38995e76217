// How long a test waits for what it checks. Every wait is for a condition (a reply, a count, a
// closed connection); the deadline only ends a wait that would otherwise hang. It is minutes, so
// that a loaded two-core machine never fails a test for being slow, and below ctest's limit for
// one test (cmake/VedidedModule.cmake), so that the test itself says what it waited for.
//
// kStallLimit is the other kind of time: a product limit that a test sets short on purpose,
// where what the test checks is that the limit ends a stalled exchange. The peer's first bytes
// (a head before the stall) must arrive within it, and each such test lasts this long.
#pragma once

#include <chrono>
#include <thread>

namespace vedided::test_support {

inline constexpr std::chrono::minutes kPatience{2};
// kPatience in milliseconds, for socket options and poll() that take a count.
inline constexpr int kPatienceMs =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count());

inline constexpr std::chrono::seconds kStallLimit{5};

// True once `condition()` holds, looked at every 2 ms; false when it still does not after
// kPatience. Any thread.
template <typename Condition>
bool eventually(Condition&& condition) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vedided::test_support
