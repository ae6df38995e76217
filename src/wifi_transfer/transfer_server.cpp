#include "wifi_transfer/transfer_server.h"

#include <sys/socket.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <semaphore>
#include <thread>
#include <variant>

#include "common/text.h"
#include "wifi_transfer/library_listing.h"
#include "wifi_transfer/wifi_log.h"

namespace vedided::wifi {
namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr std::size_t kDownloadPiece = 256 * 1024;

void reply_text(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kTextType);
}

// The decoded wildcard, or a 400 reply: it must be UTF-8 text without control characters.
bool wildcard_ok(const httplib::Request& req, httplib::Response& res, std::string& out) {
  out = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  if (!text::is_valid_utf8(out) || std::any_of(out.begin(), out.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    reply_text(res, 400, "invalid path");
    return false;
  }
  return true;
}

void method_not_allowed(httplib::Response& res) {
  res.set_header("Connection", "close");  // a body that was not read must not be taken as a request
  reply_text(res, 405, "Method Not Allowed");
}

// Requests still being answered (a download until its last byte is sent): a stop waits for them.
class InFlight {
 public:
  class Hold {
   public:
    explicit Hold(std::atomic<int>& n) : n_(n) { n_.fetch_add(1); }
    ~Hold() { n_.fetch_sub(1); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::atomic<int>& n_;
  };
  std::shared_ptr<Hold> hold() { return std::make_shared<Hold>(count_); }
  bool idle() const { return count_.load() == 0; }

 private:
  std::atomic<int> count_{0};
};

// A count of free slots; holding one blocks others beyond the count until it is given back.
class Slot {
 public:
  explicit Slot(std::counting_semaphore<>& s) : s_(s) { s_.acquire(); }
  ~Slot() { s_.release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::counting_semaphore<>& s_;
};

void serve_download(const std::filesystem::path& root, const std::string& path,
                    httplib::Response& res, std::shared_ptr<InFlight::Hold> hold) {
  std::variant<DownloadFile, TextReply> opened = open_download(root, path);
  if (TextReply* refused = std::get_if<TextReply>(&opened)) {
    reply_text(res, refused->status, refused->body);
    return;
  }
  auto file = std::make_shared<DownloadFile>(std::move(std::get<DownloadFile>(opened)));
  res.status = 200;
  if (file->size() == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  res.set_content_provider(
      file->size(), "application/octet-stream",
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min(length, kDownloadPiece));
        const long n = file->read_at(buffer.data(), buffer.size(), offset);
        if (n <= 0) return false;  // the file shrank or failed: the connection is cut
        return sink.write(buffer.data(), static_cast<size_t>(n));
      },
      [hold](bool) mutable { hold.reset(); });
}

// Binds, trying again for a while when the previous start's server still holds the port.
bool bind_server(httplib::Server& server, const TransferServerConfig& config,
                 const RunFlag& running, std::uint16_t& bound, std::string& cause) {
  const auto give_up = std::chrono::steady_clock::now() + config.bind_retry;
  while (true) {
    errno = 0;
    const int port = config.port == 0
                         ? server.bind_to_any_port(config.address)
                         : (server.bind_to_port(config.address, config.port) ? config.port : -1);
    if (port > 0) {
      bound = static_cast<std::uint16_t>(port);
      return true;
    }
    const int err = errno;
    cause = err != 0 ? std::strerror(err) : "cannot bind";
    if (err != EADDRINUSE || std::chrono::steady_clock::now() >= give_up) return false;
    if (!running.wait_for(std::chrono::milliseconds(100))) return false;
  }
}

}  // namespace

TransferServerConfig transfer_server_config(const host::ServiceEndpoints& endpoints) {
  TransferServerConfig config;
  config.address = endpoints.wifi_bind_address;
  config.port = endpoints.wifi_transfer_port;
  return config;
}

void run_transfer_server(std::shared_ptr<WifiRuntime> runtime, const TransferServerConfig& config,
                         const std::function<void(std::uint16_t)>& on_listening) {
  const std::filesystem::path root = runtime->root;
  const WifiDeviceInfo device = runtime->device;
  std::counting_semaphore<> uploads(config.upload_slots);
  std::counting_semaphore<> manifests(config.manifest_slots);
  InFlight in_flight;
  std::atomic<bool> stopping{false};

  httplib::Server server;
  // Only address reuse: a server of an earlier start must never share the port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_read_timeout(config.read_timeout.count());
  server.set_payload_max_length(config.body_limit);
  server.set_pre_routing_handler([&stopping](const httplib::Request& req, httplib::Response& res) {
    if (stopping.load()) {  // stopped: only the requests already under way are finished
      res.set_header("Connection", "close");
      reply_text(res, 503, "service stopped");
      return httplib::Server::HandlerResponse::Handled;
    }
    const_cast<httplib::Request&>(req).ranges.clear();  // files are always sent whole
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/ping",
             [](const httplib::Request&, httplib::Response& res) { reply_text(res, 200, "pong"); });
  server.Get("/manifest", [&](const httplib::Request&, httplib::Response& res) {
    auto hold = in_flight.hold();
    Slot slot(manifests);
    Result<WifiSyncManifest> manifest = build_manifest(root.string(), device);
    if (!manifest) {
      reply_text(res, 500, manifest.error());
      return;
    }
    res.status = 200;
    res.set_content(manifest->serialize(), "application/json");
  });
  server.Get(R"(/download/([\s\S]+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::string path;
    if (wildcard_ok(req, res, path)) serve_download(root, path, res, in_flight.hold());
  });
  server.Post(R"(/download/([\s\S]+))",
              [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
                method_not_allowed(res);
              });
  server.Get(R"(/upload/([\s\S]+))",
             [](const httplib::Request&, httplib::Response& res) { method_not_allowed(res); });
  server.Post(R"(/upload/([\s\S]+))", [&](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& content) {
    std::string path;
    if (!wildcard_ok(req, res, path)) return;
    std::optional<std::uint64_t> declared;
    if (req.has_header("Content-Length")) {
      declared = req.get_header_value<std::uint64_t>("Content-Length");
      if (*declared > config.body_limit) {
        res.set_header("Connection", "close");
        reply_text(res, 413, std::string(kBufferFailed) + "length limit exceeded");
        return;
      }
    }
    auto hold = in_flight.hold();
    Slot slot(uploads);
    TextReply reply = handle_upload(
        root, path, declared,
        [&](const BodySink& sink, std::string& cause) {
          const bool whole =
              content([&](const char* data, size_t size) { return sink(data, size); });
          if (!whole) cause = "error reading a body from connection";
          return whole;
        },
        config.body_limit);
    if (reply.status != 200) res.set_header("Connection", "close");
    reply_text(res, reply.status, reply.body);
  });

  std::uint16_t bound = 0;
  std::string cause;
  if (!bind_server(server, config, *runtime->running, bound, cause)) {
    log_line("wifi transfer bind failed: " + cause);
    return;
  }
  if (on_listening) on_listening(bound);

  // Stops the server once the runtime's flag is cleared, looking at it every stop_poll: new
  // requests are refused, those under way are finished, then the port is closed. stop() is
  // called once, when the server is serving: a stop before that would be lost.
  RunFlag serving;
  std::thread watcher([&] {
    while (runtime->running->wait_for(config.stop_poll) && serving.is_running()) {
    }
    stopping.store(true);
    while (!in_flight.idle() && serving.is_running()) {
      (void)serving.wait_for(std::chrono::milliseconds(10));
    }
    while (serving.is_running()) {
      if (server.is_running()) {
        server.stop();
        break;
      }
      (void)serving.wait_for(std::chrono::milliseconds(10));
    }
  });
  const int listen_errno = server.listen_after_bind() ? 0 : errno;
  serving.stop();
  if (runtime->is_running()) {
    log_line(std::string("wifi transfer server stopped: ") +
             (listen_errno != 0 ? std::strerror(listen_errno) : "listener closed"));
  }
  watcher.join();
}

}  // namespace vedided::wifi
