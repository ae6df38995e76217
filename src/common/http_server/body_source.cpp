/*
 * Hands byte pieces from pushing threads to the serving thread through a queue under one mutex. A
 * pull that finds nothing marks itself waiting, and the next push wakes it.
 */
#include "common/http_server/body_source.h"

#include <utility>

namespace vedided::http_server {

PushedBody::PushedBody(std::function<void()> on_closed) : on_closed_(std::move(on_closed)) {}

void PushedBody::push(std::string bytes) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(bytes));
    // One wake per wait: further pushes only queue until a pull comes up empty again.
    if (!waiting_ || !wake_) return;
    waiting_ = false;
    wake = wake_;
  }
  // Called on a copy and outside the lock, so it may itself reach pull() without deadlock.
  wake();
}

bool PushedBody::is_closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

Result<BodySource::Pull> PushedBody::pull(std::string& out, size_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) {
    // Set under the same lock as the empty check, so no push slips between them unnoticed.
    waiting_ = true;
    return Pull::kWait;
  }
  // Whole pieces up to the limit; a larger one goes alone.
  while (!queue_.empty() && (out.empty() || out.size() + queue_.front().size() <= limit)) {
    out += queue_.front();
    queue_.pop_front();
  }
  return Pull::kData;
}

void PushedBody::watch(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void PushedBody::closed() {
  std::function<void()> on_closed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    wake_ = nullptr;  // it holds the server
    on_closed = std::move(on_closed_);
  }
  if (on_closed) on_closed();
}

}  // namespace vedided::http_server
