// The Wi-Fi benchmarks run the transfer server under the allocator set-up the program makes at
// start (shell/allocator_tuning.h), before any thread: under glibc's defaults a freed listing
// raises the mapping threshold to its size, so the next ones are carved from the worker threads'
// arenas, whose freed blocks stay resident, and the held memory measured is the allocator's, not
// the server's.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "shell/allocator_tuning.h"

int main(int argc, char** argv) {
  if (vedided::Status fixed = vedided::shell::fix_allocator_thresholds(); !fixed) {
    std::fprintf(stderr, "%s\n", fixed.error().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
