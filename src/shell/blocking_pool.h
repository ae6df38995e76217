// A fixed pool of threads for blocking work (HTTP calls, long file work), kept apart from the
// async runtime's threads so that blocking never stalls async tasks. post() is callable from any
// thread; work runs in posting order as threads become free.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vedided::shell {

class BlockingPool {
 public:
  explicit BlockingPool(unsigned threads);
  // Runs what is still queued, then joins every thread.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // A function that throws is dropped with a line on stderr; the pool goes on.
  void post(std::function<void()> fn);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vedided::shell
