// The shared main of benchmarks that allocate tens of megabytes per iteration. By default freed
// memory stays with the allocator between iterations, so the figures measure the code rather
// than the kernel's first touch of fresh pages (costly on some virtual machines); --cold_pages
// keeps the allocator's defaults (every iteration maps and faults in new pages).
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>

namespace vedided::bench {

inline int run_with_warm_allocator(int argc, char** argv) {
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cold_pages") == 0) {
      cold = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (!cold) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vedided::bench
