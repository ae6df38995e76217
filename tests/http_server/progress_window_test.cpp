// What a connection counts as having moved lately: bytes over the last window, so that a trickle
// of a byte now and then stays small however recent its last byte, bursts now and then count in
// full, a stop counts as none, and a young transfer is judged by its pace so far.
#include "common/http_server/internal/progress_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vedided::http_server {
namespace {

using std::chrono::milliseconds;

struct Moved {
  int at_ms;  // after the restart
  uint64_t bytes;
};

struct Case {
  const char* name;
  milliseconds window;
  std::vector<Moved> moves;
  int asked_at_ms;
  uint64_t at_least;
  uint64_t at_most;
};

std::vector<Moved> every(int from_ms, int to_ms, int step_ms, uint64_t bytes) {
  std::vector<Moved> out;
  for (int t = from_ms; t <= to_ms; t += step_ms) out.push_back({t, bytes});
  return out;
}

TEST(ProgressWindow, CountsWhatMovedOverTheLastWindow) {
  const Case cases[] = {
      {"a byte every 450 ms, the last just now", milliseconds(2000), every(450, 9900, 450, 1), 9950,
       4, 6},
      {"a MiB every 250 ms", milliseconds(2000), every(250, 10000, 250, 1u << 20), 10100, 8u << 20,
       10u << 20},
      {"bursts that stopped a window ago", milliseconds(2000), every(250, 3000, 250, 1u << 20),
       5000, 0, 0},
      {"100 KiB in the first 100 ms",
       milliseconds(2000),
       {{50, 100 * 1024}},
       100,
       400 * 1024,
       400 * 1024},
      {"a quarter window in, at its pace", milliseconds(2000), every(100, 1000, 100, 1000), 1000,
       19000, 21000},
      {"no window", milliseconds(0), every(100, 1000, 100, 1000), 1000, 0, 0},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    ProgressWindow window(c.window);
    uint64_t total = 5000;  // moved before the restart: never counted
    window.restart(start, total);
    for (const Moved& m : c.moves) {
      total += m.bytes;
      window.note(start + milliseconds(m.at_ms), total);
    }
    const uint64_t moved = window.over_window(start + milliseconds(c.asked_at_ms), total);
    EXPECT_GE(moved, c.at_least) << c.name;
    EXPECT_LE(moved, c.at_most) << c.name;
  }
}

}  // namespace
}  // namespace vedided::http_server
