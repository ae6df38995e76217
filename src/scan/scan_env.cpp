/*
 * Supplies the scan with the system clocks and a worker pool built on a private oneTBB arena. The
 * pool fixes its arena's size at construction, and for_each runs its loop inside that arena, so
 * the limit holds for the loop.
 */
#include "scan/scan_env.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "common/clock.h"

namespace vedided::scan {
namespace {

class SystemScanClock final : public ScanClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::now();
  }
  std::uint64_t wall_millis() override { return now_millis(); }
};

}  // namespace

ScanClock& system_scan_clock() {
  static SystemScanClock clock;
  return clock;
}

struct WorkerPool::Impl {
  explicit Impl(unsigned threads)
      : arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads)) {}
  tbb::task_arena arena;
};

WorkerPool::WorkerPool(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {
  // Sets the arena up here instead of leaving that to the first for_each.
  impl_->arena.initialize();
}

WorkerPool::~WorkerPool() = default;

unsigned WorkerPool::threads() const {
  return static_cast<unsigned>(impl_->arena.max_concurrency());
}

void WorkerPool::for_each(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  impl_->arena.execute([&] {
    // Grain size 1 with simple_partitioner splits down to single indices: n = 3 gives three tasks,
    // so one slow item does not hold back others grouped with it.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) fn(i);
        },
        tbb::simple_partitioner());
  });
}

}  // namespace vedided::scan
