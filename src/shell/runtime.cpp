/*
 * Runs the Asio loop on a small set of threads and feeds it tasks through `spawn`, beside a
 * separate blocking pool.
 */
#include "shell/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cstdio>
#include <exception>
#include <utility>

#include "common/log.h"
#include "shell/runtime_loop.h"

namespace vedided::shell {
namespace {

unsigned default_async_threads() {
  unsigned cores = std::thread::hardware_concurrency();
  // `hardware_concurrency` may return 0 when the count is unknown; the clamp turns that into 2,
  // and 16 cores into 4.
  return std::clamp(cores, 2u, 4u);
}

constexpr unsigned kDefaultBlockingThreads = 8;

}  // namespace

Runtime::Runtime(unsigned async_threads, unsigned blocking_threads)
    : loop_(std::make_unique<Loop>()),
      blocking_(blocking_threads == 0 ? kDefaultBlockingThreads : blocking_threads) {
  if (async_threads == 0) async_threads = default_async_threads();
  for (unsigned i = 0; i < async_threads; ++i) {
    loop_->threads.emplace_back([this] {
      // An exception from a task leaves `run()`, so the loop enters it again to keep this thread
      // serving; a normal return means the context was stopped.
      for (;;) {
        try {
          loop_->context.run();
          return;
        } catch (const std::exception& e) {
          log::error_line(std::string("[Vedided] async task failed: ") + e.what());
        } catch (...) {
          log::error_line("[Vedided] async task failed");
        }
      }
    });
  }
}

Runtime::~Runtime() {
  loop_->work.reset();
  loop_->context.stop();
  // Joined before the members go: `blocking_` is destroyed next and `loop_` last.
  for (std::thread& t : loop_->threads) t.join();
}

void Runtime::spawn(std::function<void()> task) { asio::post(loop_->context, std::move(task)); }

}  // namespace vedided::shell
