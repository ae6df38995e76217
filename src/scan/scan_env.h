// What the scan takes from its surroundings, injectable for tests and benchmarks: the worker
// pool's size, the folder lister, the file system the tags are read through, the clocks and the
// acoustic fingerprint. The defaults are the
// real ones. The pool runs the data-parallel stages on oneTBB.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "acoustid/acoust_id.h"
#include "common/fs_env.h"
#include "common/result.h"
#include "scan/dir_walk.h"

namespace vedided::scan {

// Both clocks may be read from many workers at once.
class ScanClock {
 public:
  virtual ~ScanClock() = default;
  // The checkpoint clock of the acoustic-id stage.
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // Milliseconds since the Unix epoch (0 before it): event timestamps and `lastScan`.
  virtual std::uint64_t wall_millis() = 0;
};

ScanClock& system_scan_clock();

using FingerprintFn = std::function<Result<acoustid::AcoustIdResult>(const std::filesystem::path&)>;

struct ScanEnv {
  unsigned threads = 0;         // worker pool size; 0: one worker per logical processor
  DirLister* lister = nullptr;  // null: the real file system
  fs::FsEnv* files = nullptr;   // what the tags are read through; null: the system's
  ScanClock* clock = nullptr;   // null: the system clocks
  FingerprintFn fingerprint;    // empty: acoustid::compute_acoust_id
};

// A data-parallel pool of a fixed number of workers (a oneTBB arena). for_each may be called from
// one thread at a time.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);  // 0: one per logical processor
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const;
  // Runs fn(i) for every i in [0, n), one index per task, and returns when all are done. An
  // exception from fn is passed on to the caller after the other tasks stopped.
  void for_each(std::size_t n, const std::function<void(std::size_t)>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vedided::scan
