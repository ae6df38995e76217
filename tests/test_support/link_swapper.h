// A thread that keeps swapping a folder for a symlink to another folder and back, as a local
// attacker racing a path check would, until the object goes.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace vedided::test_support {

class LinkSwapper {
 public:
  // `folder` must exist; while swapped out it is renamed to `folder` + ".real".
  LinkSwapper(std::filesystem::path folder, std::filesystem::path link_target)
      : folder_(std::move(folder)), target_(std::move(link_target)) {
    const std::string real = folder_.string() + ".real";
    thread_ = std::thread([this, real] {
      while (!stop_) {
        if (::rename(folder_.c_str(), real.c_str()) != 0) continue;
        if (::symlink(target_.c_str(), folder_.c_str()) == 0) {
          pause();
          ::unlink(folder_.c_str());
        }
        ::rename(real.c_str(), folder_.c_str());
        swaps_.fetch_add(1, std::memory_order_relaxed);
        pause();
      }
    });
  }
  ~LinkSwapper() {
    stop_ = true;
    thread_.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  // About as long as a request takes from its path check to its open, so that both states last.
  static void pause() {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
  }

  unsigned long swaps() const { return swaps_.load(std::memory_order_relaxed); }

 private:
  std::filesystem::path folder_;
  std::filesystem::path target_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> swaps_{0};
  std::thread thread_;
};

}  // namespace vedided::test_support
