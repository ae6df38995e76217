/*
 * Runs the shell behind a local HTTP server, so a browser page can stand where the desktop window
 * would. run() starts the server, runs the setup hook on the main executor, prints the ready line
 * and sleeps until exit() wakes it; then it stops the server and drains the executor. Requests
 * pass the token check first and are sorted by path in handle(). Calls and music requests are
 * posted to the executor, where the hooks run, while event streams and control requests are
 * handled directly. build_context() has to come before run(), because it prepares the page that
 * "/" serves.
 */
#include "host/testhost/testhost_app.h"

#include <cstdio>
#include <future>
#include <utility>

#include "app/embedded_assets.h"
#include "common/json/write.h"
#include "common/text.h"
#include "host/testhost/bridge_page.h"
#include "shell/app_state.h"
#include "shell/call_args.h"
#include "shell/media/query.h"

namespace vedided::testhost {

using nlohmann::json;

namespace {

constexpr std::string_view kMusicPrefix = "/scheme/music";
constexpr std::string_view kControlPrefix = "/control/";

// Ill-formed UTF-8 in a string becomes U+FFFD here; the default handler would throw while a reply
// is being built.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

BridgeResponse plain(int status, std::string text) {
  BridgeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  r.body = std::move(text);
  return r;
}

BridgeResponse json_response(int status, std::string body) {
  BridgeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  r.body = std::move(body);
  return r;
}

// The call envelope: the success body is already compact JSON and goes in as it stands, in its
// own buffer (a large reply is moved and shifted, not copied into a new one).
std::string envelope(host::Reply reply, uint64_t events) {
  std::string out;
  if (reply.ok) {
    static constexpr std::string_view kHead = "{\"ok\":true,\"data\":";
    out = std::move(reply.body);
    // The 32 spare bytes cover the tail: 10 for `,"events":`, up to 20 digits and the closing
    // brace make 31. Body `[1]` with 2 events gives `{"ok":true,"data":[1],"events":2}`.
    if (out.capacity() < out.size() + kHead.size() + 32)
      out.reserve(out.size() + kHead.size() + 32);
    out.insert(0, kHead);
  } else {
    out = "{\"ok\":false,\"error\":";
    out += dump(json(reply.body));
  }
  out += ",\"events\":";
  out += std::to_string(events);
  out += '}';
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differences of all byte pairs rather than stopping at the first, so the time
  // taken does not tell how long a matching prefix is.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string header_or_empty(const http_server::HeaderList& headers, std::string_view name) {
  const std::string* v = http_server::find_header(headers, name);
  return v ? *v : std::string();
}

// The query without its `token` pairs, as the desktop's music scheme request would carry it.
std::string query_without_token(std::string_view query) {
  std::string out;
  size_t start = 0;
  // The `<=` lets the loop see the empty pair after a final `&`; `start` then passes the end and
  // stops it. From "a=1&token=x&b=2" comes "a=1&b=2", and only the exact name is dropped, so
  // "token2=x" stays.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    if (pair.substr(0, 6) != "token=") {
      if (!out.empty()) out += '&';
      out.append(pair);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

TestHostApp::TestHostApp(std::string token)
    : token_(std::move(token)), trash_(log_, default_trash_root()) {
  // Reads `hooks_` when a close happens, since run() fills it only after construction. True vetoes
  // the close; without a window_event hook nothing is asked and the close goes through.
  window_.close_requested = [this] {
    if (!hooks_.window_event) return false;
    host::WindowEvent request{kMainWindowLabel, host::WindowEvent::Kind::kCloseRequested};
    if (hooks_.window_event(request)) return true;
    hooks_.window_event({kMainWindowLabel, host::WindowEvent::Kind::kDestroyed});
    return false;
  };
}

TestHostApp::~TestHostApp() {
  // The server's handlers capture `this`, so it must stop before the members go. After a finished
  // run this is a second stop.
  if (server_) server_->stop();
}

host::WindowOps* TestHostApp::window(std::string_view label) {
  return label == kMainWindowLabel ? &window_ : nullptr;
}

void TestHostApp::exit(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first call counts: exit(0) followed by exit(3) leaves 0.
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  exit_wake_.notify_all();
}

int TestHostApp::exit_code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exit_code_;
}

std::string TestHostApp::page_origin() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return origin_;
}

Status TestHostApp::build_context() {
  const app::EmbeddedAsset* page = app::find_embedded_asset("index.html");
  if (page == nullptr) return Error{"the embedded page index.html is missing"};
  page_ = inject_bridge(page->bytes, token_);
  return ok_status();
}

Status TestHostApp::run(host::AppHooks hooks) {
  hooks_ = std::move(hooks);
  auto server = BridgeServer::start(
      [this](BridgeRequest request, auto channel) {
        handle(std::move(request), std::move(channel));
      },
      [this](const http_server::HttpRequest& head) -> std::optional<BridgeResponse> {
        // Judged before any body is read, so a caller without the token costs
        // nothing.
        if (authorised(head.target, head.headers)) return std::nullopt;
        return plain(403, "missing or wrong token");
      });
  if (!server) return Error{server.error()};
  server_ = std::move(*server);
  {
    // The port is known only once the server runs, and the setup hook posted below may already ask
    // for page_origin().
    std::lock_guard<std::mutex> lock(mutex_);
    origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }

  std::promise<Status> setup_done;
  executor_.post([this, &setup_done] {
    Status s = ok_status();
    try {
      if (hooks_.setup) s = hooks_.setup();
    } catch (const std::exception& e) {
      // Turned into an Error because an exception leaving the job would skip set_value, which
      // run() is waiting for.
      s = Error{e.what()};
    }
    setup_done.set_value(std::move(s));
  });
  Status setup = setup_done.get_future().get();
  if (!setup) {
    server_->stop();
    return setup;
  }

  std::printf("%s %s/?token=%s\n", kReadyPrefix, page_origin().c_str(), token_.c_str());
  // stdout is fully buffered when it goes to a pipe, so without the flush a parent process could
  // wait for the ready line in vain.
  std::fflush(stdout);

  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers an exit() that came before this wait, for instance during setup:
    // `exiting_` is already true and the wait ends at once.
    exit_wake_.wait(lock, [this] { return exiting_; });
  }
  shell::app_running().store(false, std::memory_order_relaxed);
  server_->stop();
  // Lets the main executor finish what it was given before the shell takes the dispatcher down.
  std::promise<void> drained;
  // A marker job, posted after the server has stopped: once it runs, the jobs queued before it
  // have had their turn. The wait keeps `drained` alive for the reference.
  executor_.post([&drained] { drained.set_value(); });
  drained.get_future().wait();
  return ok_status();
}

bool TestHostApp::authorised(const std::string& target,
                             const http_server::HeaderList& headers) const {
  std::string given = header_or_empty(headers, "X-Vedided-Token");
  // The query is read only when the header is absent or empty, so a wrong header is not rescued by
  // a right `token` parameter. Page loads and browser event streams need the query form, as they
  // cannot set a header.
  if (given.empty()) {
    auto params = media::parse_query_params(target);
    auto it = params.find("token");
    if (it != params.end()) given = it->second;
  }
  // An empty token is refused before the comparison, so it fails even if `token_` is empty.
  return !given.empty() && constant_time_equal(given, token_);
}

void TestHostApp::handle(BridgeRequest request, std::shared_ptr<ResponseChannel> channel) {
  const std::string& path = request.path;
  if ((path == "/" || path == "/index.html") && request.method == "GET") {
    BridgeResponse r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = page_;
    channel->respond(std::move(r));
  } else if (path == kInvokePath && request.method == "POST") {
    handle_call(request, false, std::move(channel));
  } else if (path == kModulePath && request.method == "POST") {
    handle_call(request, true, std::move(channel));
  } else if (path == kEventsPath && request.method == "GET") {
    handle_events(request, std::move(channel));
  } else if (path == kMusicPrefix || (path.size() > kMusicPrefix.size() &&
                                      path.compare(0, kMusicPrefix.size(), kMusicPrefix) == 0 &&
                                      path[kMusicPrefix.size()] == '/')) {
    // Only the prefix itself or the prefix with a slash gets here: "/scheme/music/7" does,
    // "/scheme/musical" does not.
    handle_music(request, std::move(channel));
  } else if (path.compare(0, kControlPrefix.size(), kControlPrefix) == 0) {
    handle_control(request, std::move(channel));
  } else if (const app::EmbeddedAsset* asset = app::find_embedded_asset(path);
             asset != nullptr && request.method == "GET") {
    BridgeResponse r;
    r.headers = {{"Content-Type", std::string(app::asset_content_type(path))},
                 {"Cache-Control", "no-store"}};
    r.body = std::string(asset->bytes);
    channel->respond(std::move(r));
  } else {
    channel->respond(plain(404, "not found"));
  }
}

void TestHostApp::handle_call(const BridgeRequest& request, bool module,
                              std::shared_ptr<ResponseChannel> channel) {
  std::string client = header_or_empty(request.headers, kClientHeader);
  // A bad client id does not fail the call; it counts as no client, and the reply reports 0
  // events.
  if (!valid_client_id(client)) client.clear();
  // Failures too go out with status 200; the page tells them by `ok`. The channel is shared
  // because the reply may come after handle_call has returned.
  auto answer = [this, channel, client](host::Reply reply) {
    // Counted now: every event emitted before this reply is handled by the page first.
    uint64_t events = client.empty() ? 0 : events_.queued(client);
    channel->respond(json_response(200, envelope(std::move(reply), events)));
  };

  // A repeated key is noted here and refused later, once the command or operation name is known,
  // because the message carries it.
  vedided::json::RepeatedKey repeated;
  Result<json> parsed = vedided::json::parse_value(request.body, &repeated);
  if (!parsed || !parsed->is_object()) {
    answer(host::Reply::failure("invalid bridge call: the body is not a JSON object"));
    return;
  }
  json& call = *parsed;
  // A key given twice inside the arguments fails the call as the argument readers word it.
  auto refuse_repeated = [&](std::string_view label) {
    if (!repeated.found) return false;
    if (repeated.path.empty() || repeated.path.front() != "args") {
      answer(host::Reply::failure("invalid bridge call: duplicate field `" + repeated.key + "`"));
    } else {
      repeated.path.erase(repeated.path.begin());
      answer(host::Reply::failure(shell::repeated_arg_message(repeated, label)));
    }
    return true;
  };
  json args = call.contains("args") ? std::move(call["args"]) : json(nullptr);
  if (module) {
    auto m = call.find("module");
    auto o = call.find("op");
    if (m == call.end() || !m->is_string() || o == call.end() || !o->is_string()) {
      answer(host::Reply::failure("invalid bridge call: `module` and `op` must be strings"));
      return;
    }
    if (refuse_repeated(m->get<std::string>() + "." + o->get<std::string>())) return;
    executor_.post([this, answer, client, args = std::move(args), mod = m->get<std::string>(),
                    op = o->get<std::string>()] {
      ModuleServices services{this, &events_, &dialogs_, &updates_, &log_};
      call_module(services, mod, op, args, kMainWindowLabel, client, answer);
    });
    return;
  }
  auto c = call.find("cmd");
  if (c == call.end() || !c->is_string()) {
    answer(host::Reply::failure("invalid bridge call: `cmd` must be a string"));
    return;
  }
  if (refuse_repeated(c->get<std::string>())) return;
  executor_.post([this, answer, args = std::move(args), name = c->get<std::string>()]() mutable {
    host::Invocation invocation{name, std::move(args), kMainWindowLabel, answer};
    // False means that no handler took the command, so the reply is given here; after true the
    // reply is left to the handler.
    if (!hooks_.dispatch || !hooks_.dispatch(invocation)) {
      answer(host::Reply::failure(host::unknown_command_message(name)));
    }
  });
}

void TestHostApp::handle_events(const BridgeRequest& request,
                                std::shared_ptr<ResponseChannel> channel) {
  auto params = media::parse_query_params(request.target);
  auto it = params.find("client");
  if (it == params.end() || !valid_client_id(it->second)) {
    channel->respond(plain(400, "missing or invalid client id"));
    return;
  }
  std::string client = it->second;
  // The callback has to exist before the stream does, so it holds a shared cell that gets the
  // stream's address after start_stream returns.
  auto self = std::make_shared<const EventStream*>(nullptr);
  auto stream = channel->start_stream({{"Content-Type", "text/event-stream"}},
                                      [this, client, self] { events_.detach(client, *self); });
  if (!stream) return;
  *self = stream.get();
  events_.attach(client, std::move(stream));
}

void TestHostApp::handle_music(const BridgeRequest& request,
                               std::shared_ptr<ResponseChannel> channel) {
  host::SchemeRequest scheme;
  scheme.method = request.method;
  scheme.uri = "music://localhost" + request.path.substr(kMusicPrefix.size());
  if (scheme.uri == "music://localhost") scheme.uri += '/';
  // Looks for the `?` itself, not for a non-empty query, so "/a?" keeps its question mark and
  // "/a?token=x" ends in a bare one.
  if (request.target.find('?') != std::string::npos) {
    scheme.uri += '?';
    scheme.uri += query_without_token(request.query);
  }
  for (const auto& [name, value] : request.headers) {
    // HTTP header names ignore case, so the token header is left out however it is spelled.
    if (!text::ascii_iequals(name, kTokenHeader)) scheme.headers.emplace_back(name, value);
  }
  executor_.post([this, channel, scheme = std::move(scheme)] {
    if (!hooks_.music_scheme) {
      channel->respond(plain(404, "no music scheme handler"));
      return;
    }
    host::SchemeResponse answer = hooks_.music_scheme(scheme);
    BridgeResponse r;
    r.status = answer.status;
    r.headers = std::move(answer.headers);
    r.body = std::move(answer.body);
    r.read_more = std::move(answer.read_more);
    channel->respond(std::move(r));
  });
}

void TestHostApp::handle_control(const BridgeRequest& request,
                                 std::shared_ptr<ResponseChannel> channel) {
  // A view into `request.path`, valid while the request lives. Control requests are not posted to
  // the executor, so a test can queue an answer while a job keeps it busy.
  std::string_view op = std::string_view(request.path).substr(kControlPrefix.size());
  auto fail = [&channel](const std::string& why) {
    channel->respond(json_response(400, dump(json{{"ok", false}, {"error", why}})));
  };
  auto done = [&channel] { channel->respond(json_response(200, "{\"ok\":true}")); };

  if (op == "calls" && request.method == "GET") {
    channel->respond(
        json_response(200, dump(json{{"calls", log_.calls()}, {"window", window_.state()}})));
    return;
  }
  if (request.method != "POST") return channel->respond(plain(404, "not found"));
  // An empty body counts as {}, which suits clear-calls and exit. With exceptions off, bad JSON
  // comes back as a discarded value.
  json body = request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return fail("the body is not a JSON object");

  if (op == "clear-calls") {
    log_.clear();
    return done();
  }
  if (op == "folder") {
    auto it = body.find("path");
    if (it == body.end() || !(it->is_null() || it->is_string())) {
      return fail("`path` must be a string or null");
    }
    dialogs_.queue_folder(it->is_null()
                              ? std::nullopt
                              : std::optional<std::filesystem::path>(it->get<std::string>()));
    return done();
  }
  if (op == "message") {
    auto it = body.find("answer");
    if (it == body.end() || !it->is_boolean()) return fail("`answer` must be true or false");
    dialogs_.queue_message_answer(it->get<bool>());
    return done();
  }
  if (op == "update") {
    auto it = body.find("offer");
    if (it == body.end()) return fail("missing `offer`");
    if (!it->is_null()) {
      // On a value that is not an object find() returns end(), so these lookups may come before
      // the is_object() test below.
      auto v = it->find("version");
      auto n = it->find("notes");
      bool valid = it->is_object() && v != it->end() && v->is_string() &&
                   (n == it->end() || n->is_null() || n->is_string());
      if (!valid) return fail("`offer` must be null or {version: text, notes: text or null}");
    }
    updates_.queue(*it);
    return done();
  }
  if (op == "emit") {
    auto it = body.find("event");
    if (it == body.end() || !it->is_string()) return fail("`event` must be a string");
    json payload = body.contains("payload") ? body["payload"] : json(nullptr);
    uint64_t repeat = 1;
    if (auto r = body.find("repeat"); r != body.end()) {
      // Refuses -1, 2.5 and "3" by type before get() reads the number, then 0 and 100001 by range.
      if (!r->is_number_unsigned() || r->get<uint64_t>() < 1 || r->get<uint64_t>() > 100000) {
        return fail("`repeat` must be a count from 1 to 100000");
      }
      repeat = r->get<uint64_t>();
    }
    const std::string text = vedided::json::write_value(payload);
    for (uint64_t i = 0; i < repeat; ++i) {
      Status s = events_.emit(it->get<std::string>(), text);
      // Stops at the first failure; events emitted before it stay emitted.
      if (!s) return fail(s.error());
    }
    return done();
  }
  if (op == "exit") {
    // The reply goes first, because exit() wakes run(), which then stops the server.
    done();
    exit(0);
    return;
  }
  channel->respond(plain(404, "not found"));
}

}  // namespace vedided::testhost
