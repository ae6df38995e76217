#include "wifi_transfer/transfer_server.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "common/beneath.h"
#include "common/http/url_encoding.h"
#include "common/http_server/server.h"
#include "common/temp_names.h"
#include "common/text.h"
#include "wifi_transfer/library_listing.h"
#include "wifi_transfer/shared_manifest.h"
#include "wifi_transfer/wifi_log.h"

namespace vedided::wifi {
namespace {

using http_server::Answer;
using http_server::HttpRequest;
using http_server::Reply;

constexpr const char* kTextType = "text/plain; charset=utf-8";

Reply text(int status, std::string body) {
  return http_server::text_reply(status, kTextType, std::move(body));
}

Reply closing(Reply reply) {
  reply.close = true;  // a body that was not read must not be taken as the next request
  return reply;
}

Answer now(Reply reply) {
  Answer a;
  a.reply = std::move(reply);
  return a;
}

// The decoded wildcard, or nothing when it cannot name a file: ill-formed UTF-8 or a NUL.
std::optional<std::string> wildcard(std::string_view raw) {
  std::string path = http::percent_decode_bytes(raw);
  if (!text::is_valid_utf8(path) || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

Reply too_long() {
  return closing(text(413, std::string(kBufferFailed) + "length limit exceeded"));
}

// Receives an upload body into its temporary file; once whole, the handler puts it in place.
// A body of no stated length (chunked) is refused as soon as it passes `limit`.
class UploadSink : public http_server::BodySink {
 public:
  UploadSink(std::filesystem::path root, std::string path, std::unique_ptr<UploadBody> body,
             std::uint64_t limit, fs::FsEnv& env)
      : root_(std::move(root)),
        path_(std::move(path)),
        body_(std::move(body)),
        limit_(limit),
        env_(env) {}

  std::optional<Reply> write(const char* data, size_t size) override {
    if (size > limit_ - received_) return too_long();
    received_ += size;
    // A body that cannot be stored (a full disk) is answered at once, as the handler answers a
    // failed write, and the rest of it is refused.
    if (!body_->append(data, size)) return closing(finish());
    return std::nullopt;
  }

  Reply stalled() override {
    return closing(text(400, std::string(kBufferFailed) + "error reading a body from connection"));
  }

  Reply malformed(const std::string& cause) override {
    return closing(text(400, std::string(kBufferFailed) + cause));
  }

  Reply finish() override {
    TextReply reply = handle_upload(root_, path_, *body_, env_);
    body_.reset();  // an unplaced temporary goes now
    Reply out = text(reply.status, std::move(reply.body));
    out.close = reply.status != 200;
    return out;
  }

 private:
  std::filesystem::path root_;
  std::string path_;
  std::unique_ptr<UploadBody> body_;
  std::uint64_t limit_;
  std::uint64_t received_ = 0;
  fs::FsEnv& env_;
};

class Routes {
 public:
  Routes(std::filesystem::path root, WifiDeviceInfo device, std::uint64_t body_limit,
         fs::FsEnv& env)
      : root_(std::move(root)),
        device_(std::make_shared<const WifiDeviceInfo>(std::move(device))),
        body_limit_(body_limit),
        env_(&env),
        manifest_(
            std::make_shared<SharedManifest>([root = root_] { return manifest_listing(root); })) {}

  Answer operator()(const HttpRequest& request) const {
    std::string_view target = request.target;
    target = target.substr(0, target.find('?'));
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (target == "/ping") return get ? now(text(200, "pong")) : not_allowed();
    if (target == "/manifest") return get ? manifest() : not_allowed();
    if (std::optional<std::string_view> rest = route_rest(target, "/download/")) {
      return get ? download(*rest) : not_allowed();
    }
    if (std::optional<std::string_view> rest = route_rest(target, "/upload/")) {
      return post ? upload(*rest, request.content_length) : not_allowed();
    }
    Reply none;
    none.status = 404;
    return now(std::move(none));
  }

 private:
  // The wildcard after `prefix`, at least one character.
  static std::optional<std::string_view> route_rest(std::string_view target,
                                                    std::string_view prefix) {
    if (target.size() <= prefix.size() || target.substr(0, prefix.size()) != prefix) {
      return std::nullopt;
    }
    return target.substr(prefix.size());
  }

  static Answer not_allowed() { return now(closing(text(405, "Method Not Allowed"))); }

  // The ticket is taken as the request arrives; requests that arrive together share one build,
  // and builds that list an unchanged library share the bytes still held. Each reply's own head
  // carries the time of its build.
  Answer manifest() const {
    Answer a;
    a.work = [root = root_, device = device_, shared = manifest_,
              ticket = manifest_->ticket()]() mutable {
      Result<SharedManifest::Listing> listing = shared->get(std::move(ticket));
      if (!listing) return text(500, listing.error());
      Reply r;
      r.status = 200;
      r.text = manifest_head(root, *device, listing->generated_at);
      r.shared = std::move(listing->bytes);
      r.headers.emplace_back("Content-Type", "application/json");
      r.headers.emplace_back("Content-Length", std::to_string(r.text.size() + r.shared->size()));
      r.add_empty_length = false;
      return r;
    };
    return a;
  }

  Answer download(std::string_view raw) const {
    std::optional<std::string> path = wildcard(raw);
    if (!path) return now(text(400, "invalid path"));
    Answer a;
    a.lane = http_server::Lane::kQuick;  // never waits behind listings
    a.work = [root = root_, path = std::move(*path), env = env_] {
      std::variant<fs::OpenFile, TextReply> opened = open_download(root, path, *env);
      if (TextReply* refused = std::get_if<TextReply>(&opened)) {
        return text(refused->status, std::move(refused->body));
      }
      fs::OpenFile file = std::move(std::get<fs::OpenFile>(opened));
      Reply r;
      r.status = 200;
      r.headers.emplace_back("Content-Type", "application/octet-stream");
      r.headers.emplace_back("Content-Length", std::to_string(file.size()));
      r.add_empty_length = false;
      const std::uint64_t size = file.size();
      r.file = http_server::FileBody{std::move(file), 0, size};
      return r;
    };
    return a;
  }

  Answer upload(std::string_view raw, std::uint64_t length) const {
    std::optional<std::string> path = wildcard(raw);
    if (!path) return now(closing(text(400, "invalid path")));
    if (length > body_limit_) return now(too_long());
    Answer a;
    a.body = std::make_unique<UploadSink>(root_, std::move(*path), UploadBody::begin(root_, *env_),
                                          body_limit_, *env_);
    return a;
  }

  std::filesystem::path root_;
  std::shared_ptr<const WifiDeviceInfo> device_;
  std::uint64_t body_limit_;
  fs::FsEnv* env_;
  std::shared_ptr<SharedManifest> manifest_;
};

// Binds, trying again for a while when the previous start's server still holds the port.
Result<std::unique_ptr<http_server::HttpServer>> bind_server(const TransferServerConfig& config,
                                                             const WifiRuntime& runtime) {
  http_server::ServerConfig server;
  server.address = config.address;
  server.port = config.port;
  server.reuse_address = true;  // never shared: only so that a stopped server's port binds again
  server.head_deadline = config.head_deadline;
  server.keep_alive_idle = config.keep_alive_idle;
  server.body_idle = config.body_idle;
  server.slow_reader_window = config.slow_reader_window;
  server.slow_reader_min_bytes = config.slow_reader_min_bytes;
  server.stall_after = config.stall_after;
  server.accept_retry = std::chrono::seconds(1);
  server.worker_threads = config.worker_threads;
  server.quick_threads = config.quick_threads;
  server.max_connections = config.max_connections;
  server.max_connections_per_peer = config.max_connections_per_peer;
  server.memory_limit = config.memory_limit;
  // Memory that connections held (8 MiB or more) goes back to the system once they let go of it
  // and the program has been idle for a moment (never while a command runs).
  if (config.memory_return) {
    server.memory_fell_back = [memory = config.memory_return] { memory->hand_back_when_idle(); };
  }
  server.chunked_bodies = true;  // a phone may upload without stating the length
  const std::string in_use = std::error_code(EADDRINUSE, std::system_category()).message();
  const auto give_up = std::chrono::steady_clock::now() + config.bind_retry;
  while (true) {
    auto bound = http_server::HttpServer::bind(
        server, Routes(runtime.root, runtime.device, config.body_limit, *runtime.env));
    if (bound || bound.error() != in_use || std::chrono::steady_clock::now() >= give_up) {
      return bound;
    }
    if (!runtime.running->wait_for(std::chrono::milliseconds(100))) return bound;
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
                         const std::function<void(const http_server::HttpServer&)>& on_listening) {
  // Uploads arrive in the root: what killed ones left there goes at each start (the writer sweeps
  // every folder it writes into the first time in a run).
  if (fs::BeneathOutcome root = fs::open_root_folder(runtime->root, *runtime->env); root.ok()) {
    fs::sweep_temporaries(root.fd.get(), *runtime->env);
  }
  Result<std::unique_ptr<http_server::HttpServer>> bound = bind_server(config, *runtime);
  if (!bound) {
    log_line("wifi transfer bind failed: " + bound.error());
    return;
  }
  http_server::HttpServer& server = **bound;
  if (on_listening) on_listening(server);

  // Looks at the runtime's flag every stop_poll; once it is cleared the port closes and the
  // requests under way finish.
  RunFlag serving;
  std::thread watcher([&] {
    while (runtime->running->wait_for(config.stop_poll) && serving.is_running()) {
    }
    server.stop_gracefully();
  });
  Status served = server.run();
  serving.stop();
  watcher.join();
  if (!served) log_line("wifi transfer server stopped: " + served.error());
}

}  // namespace vedided::wifi
