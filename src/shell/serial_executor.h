// A MainExecutor backed by one thread of its own: posted functions run one at a time in posting
// order. Used as the "main thread" by hosts without a toolkit loop (the loopback test host, tests).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace vedided::host {

class SerialExecutor final : public MainExecutor {
 public:
  SerialExecutor();
  // Runs what is still queued, then joins the thread.
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Any thread. A function that throws is dropped; the executor goes on with the next one.
  void post(std::function<void()> fn) override;

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vedided::host
