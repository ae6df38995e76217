// A thread that keeps exchanging a folder with a symlink (renameat2 RENAME_EXCHANGE, one atomic
// step each way), as a local process racing writes into the folder would, until the object goes;
// the folder is back under its own name then.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vedided::test_support {

class ExchangeSwapper {
 public:
  // `folder` and `link` must both exist.
  ExchangeSwapper(std::filesystem::path folder, std::filesystem::path link)
      : folder_(std::move(folder)), link_(std::move(link)) {
    thread_ = std::thread([this] {
      while (!stop_ || swaps_ % 2 != 0) {
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0)
          swaps_.fetch_add(1, std::memory_order_relaxed);
        pause();
      }
    });
  }
  ~ExchangeSwapper() {
    stop_ = true;
    thread_.join();
  }
  ExchangeSwapper(const ExchangeSwapper&) = delete;
  ExchangeSwapper& operator=(const ExchangeSwapper&) = delete;

  unsigned long swaps() const { return swaps_.load(std::memory_order_relaxed); }

 private:
  static void pause() {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
  }

  std::filesystem::path folder_;
  std::filesystem::path link_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> swaps_{0};
  std::thread thread_;
};

}  // namespace vedided::test_support
