// Threads that keep swapping a folder for a symlink to another folder and back, as a local
// attacker racing a path check would, until the object goes: LinkSwapper by a rename and a new
// link, ExchangeSwapper by one atomic exchange each way (renameat2 RENAME_EXCHANGE); and
// RaceRounds, how long a test races one.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support/patience.h"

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
          swaps_.fetch_add(1, std::memory_order_relaxed);
          pause();
          ::unlink(folder_.c_str());
        }
        ::rename(real.c_str(), folder_.c_str());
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

// Exchanges `folder` with the existing symlink `link` and back; the folder is back under its own
// name when the object goes.
class ExchangeSwapper {
 public:
  ExchangeSwapper(std::filesystem::path folder, std::filesystem::path link)
      : folder_(std::move(folder)), link_(std::move(link)) {
    thread_ = std::thread([this] {
      while (!stop_ || swaps_ % 2 != 0) {
        if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0)
          swaps_.fetch_add(1, std::memory_order_relaxed);
        LinkSwapper::pause();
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
  std::filesystem::path folder_;
  std::filesystem::path link_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> swaps_{0};
  std::thread thread_;
};

// The rounds of a race against another thread (a swapper, say): at least `least`, then on while
// what the test needs of the race (a round that got through, a swap) has not happened yet, for
// kPatience at most. A loaded machine can let one side win every round of the first thousands.
class RaceRounds {
 public:
  explicit RaceRounds(int least)
      : least_(least), give_up_(std::chrono::steady_clock::now() + kPatience) {}
  // Whether round `done` (from 0) is to run, given whether the race has shown what it must.
  bool go_on(int done, bool shown) const {
    return done < least_ || (!shown && std::chrono::steady_clock::now() < give_up_);
  }

 private:
  int least_;
  std::chrono::steady_clock::time_point give_up_;
};

}  // namespace vedided::test_support
