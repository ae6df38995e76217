// What the server core's tests share: a server for a test's handler, served on a thread of its
// own until the object goes; a store of Responders for replies the test gives when it chooses;
// and the tests' wait for a condition (test_support/patience.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/http_server/server.h"
#include "test_support/patience.h"

namespace vedided::http_server::test {

class Serving {
 public:
  explicit Serving(Handler handler, ServerConfig config = {}) {
    auto bound = HttpServer::bind(std::move(config), std::move(handler));
    if (!bound) {
      ADD_FAILURE() << bound.error();
      return;
    }
    server_ = std::move(*bound);
    thread_ = std::thread([this] { (void)server_->run(); });
  }
  ~Serving() {
    if (!server_) return;
    server_->stop_now();
    join();
  }
  uint16_t port() const { return server_ ? server_->port() : 0; }
  HttpServer& server() { return *server_; }
  ServerLoad load() const { return server_->load(); }
  // Waits for run() to return.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

inline Answer now(Reply reply) {
  Answer a;
  a.reply = std::move(reply);
  return a;
}

inline Reply plain(std::string body) { return text_reply(200, "text/plain", std::move(body)); }

using test_support::eventually;

// Requests answered by the test: hold() is the answer of each, and its Responder waits here
// until the test takes it or answers it.
class HeldReplies {
 public:
  Answer hold() {
    Answer a;
    a.later = [this](std::shared_ptr<Responder> responder) {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(std::move(responder));
      changed_.notify_all();
    };
    return a;
  }
  // True once `count` requests wait here.
  bool wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [&] { return held_.size() >= count; });
  }
  // The Responder held longest, once there is one (null after test_support::kPatience without).
  std::shared_ptr<Responder> next() {
    if (!wait_for(1)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Responder> first = std::move(held_.front());
    held_.erase(held_.begin());
    return first;
  }
  void answer_all(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& responder : held_) responder->reply(plain(body));
    held_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Responder>> held_;
};

}  // namespace vedided::http_server::test
