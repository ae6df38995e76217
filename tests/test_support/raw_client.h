// A blocking raw-socket HTTP client for tests: talks only to 127.0.0.1 (from 127.0.0.1, or from
// another loopback address inside a network namespace of the test's own), sends bytes exactly as
// given and reads answers byte for byte. Every send and receive gives up after a timeout
// (kPatience unless given) so a stuck server fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support/patience.h"

namespace vedided::test_support {

struct RawResponse {
  std::string head;  // status line and headers up to and including the blank line
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  int status() const { return std::stoi(status_line.substr(9, 3)); }
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
  // The head with the Date value replaced by "<date>", after checking its IMF-fixdate form.
  std::string head_without_date() const {
    static const std::regex kDate(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
        "GMT\r\n");
    return std::regex_replace(head, kDate, "\r\nDate: <date>\r\n");
  }
};

class RawClient {
 public:
  // `from`: the loopback address to connect from (127.0.0.1 unless given). `receive_buffer`: the
  // socket's receive buffer in bytes (the system's choice unless given), so small that an unread
  // answer fills the way at once.
  explicit RawClient(uint16_t port, int timeout_ms = kPatienceMs, const char* from = nullptr,
                     int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
          (ntohl(source.sin_addr.s_addr) >> 24) != 127 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        connect_errno_ = errno;
        return;
      }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected_) connect_errno_ = errno;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int connect_errno() const { return connect_errno_; }

  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads one answer whose body length is its Content-Length (none with `head_only`, as for an
  // answer to HEAD); nothing on timeout or close.
  std::optional<RawResponse> read_response(bool head_only = false) {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawResponse r;
    r.head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    size_t line_end = r.head.find("\r\n");
    r.status_line = r.head.substr(0, line_end);
    size_t pos = line_end + 2;
    while (pos < end) {
      size_t next = r.head.find("\r\n", pos);
      std::string line = r.head.substr(pos, next - pos);
      size_t colon = line.find(": ");
      r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      pos = next + 2;
    }
    size_t length = head_only ? 0 : std::stoull(r.header("Content-Length").value_or("0"));
    while (buf_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }

  // Reads and drops bytes until the server closes or resets the connection (true) or a receive
  // times out (false); `received` counts them.
  bool drain(uint64_t& received) {
    received = buf_.size();
    buf_.clear();
    char chunk[65536];
    while (true) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        received += static_cast<uint64_t>(n);
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }

  // Reads exactly `count` bytes (after any already read ahead); false on close or timeout.
  bool read_bytes(size_t count, std::string& out) {
    while (buf_.size() < count) {
      if (!fill()) return false;
    }
    out = buf_.substr(0, count);
    buf_.erase(0, count);
    return true;
  }

  // True when the server has closed the connection (a read sees the end, not a timeout).
  bool peer_closed() {
    if (!buf_.empty()) return false;
    char c;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  int connect_errno_ = 0;
  std::string buf_;
};

// Percent-encodes everything but unreserved characters and '/', as the page encodes paths.
inline std::string encode_path(std::string_view path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

inline std::string get_request(std::string_view target, std::string_view extra_headers = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra_headers) + "\r\n";
}

}  // namespace vedided::test_support
