// Loopback stand-ins for online services, for tests of HTTP clients.
//
// FakeService: cpp-httplib on 127.0.0.1 with an ephemeral port; routes are added before start()
// and every request is recorded (method, path, raw query, headers).
// RawResponder: accepts connections on 127.0.0.1 and answers each with fixed bytes, then keeps
// the connection open without a word until stopped, for stalls and malformed heads.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vedided::test_support {

struct RecordedRequest {
  std::string method;
  std::string path;   // the raw bytes before '?', as they came
  std::string query;  // the raw bytes after '?', as they came
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  size_t header_count(const std::string& name) const { return headers.count(name); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeService {
 public:
  FakeService() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      RecordedRequest r;
      r.method = req.method;
      size_t q = req.target.find('?');
      r.path = req.target.substr(0, q);
      if (q != std::string::npos) r.query = req.target.substr(q + 1);
      for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
      r.body = req.body;
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(r));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~FakeService() { stop(); }

  httplib::Server& server() { return server_; }

  // Binds and serves; returns the base URL "http://127.0.0.1:PORT".
  std::string start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    return url();
  }
  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

  std::vector<RecordedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

class RawResponder {
 public:
  // `reply` is sent after the request head has been read; the connection then stays open.
  explicit RawResponder(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawResponder() {
    stopping_ = true;
    thread_.join();
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
  int connections() const { return accepted_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      clients_.push_back(c);
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      if (!reply_.empty()) (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> clients_;
  std::thread thread_;
};

}  // namespace vedided::test_support
