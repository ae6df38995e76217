// Reply bodies made while they are sent: a source that the serving thread pulls piece by piece,
// and a ready-made one fed from any thread (an event stream that stays open while pieces are
// pushed to it). The server calls a source on its serving thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/result.h"

namespace vedided::http_server {

class BodySource {
 public:
  enum class Pull {
    kData,  // bytes were appended
    kWait,  // none are ready: the waker given to watch() is called once some are
    kEnd,   // the body is complete
  };

  virtual ~BodySource() = default;
  // Appends up to about `limit` bytes to `out`. An error ends the connection (the head is out).
  virtual Result<Pull> pull(std::string& out, size_t limit) = 0;
  // Once, before the first pull; `wake` may be called from any thread.
  virtual void watch(std::function<void()> wake) { (void)wake; }
  // Once: the server is done with the source (its body sent, the peer gone, the server stopped,
  // or the request was a HEAD).
  virtual void closed() {}
};

// A body fed from any thread: pushed bytes go out in push order until the connection ends; it
// never ends by itself. Thread-safe.
class PushedBody final : public BodySource {
 public:
  // `on_closed` runs once, on the serving thread, when the server is done with the body.
  explicit PushedBody(std::function<void()> on_closed = {});

  // Queues bytes after everything pushed before; dropped once the body is closed.
  void push(std::string bytes);
  bool is_closed() const;

  Result<Pull> pull(std::string& out, size_t limit) override;
  void watch(std::function<void()> wake) override;
  void closed() override;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::function<void()> wake_;
  bool waiting_ = false;  // the server found nothing and waits for a wake
  bool closed_ = false;
  std::function<void()> on_closed_;
};

}  // namespace vedided::http_server
