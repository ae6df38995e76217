#include "common/http_server/internal/server_state.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "common/http_server/internal/connection.h"

namespace vedided::http_server {

using asio::ip::tcp;

namespace {

// One read takes up to this much: a body streaming in costs one receive (and one write to its
// sink) per piece, so the piece is large, yet small enough to stay in the processor's cache
// between the receive and the write (a 1 MiB piece made uploads slower); the buffer is the
// server's only one.
constexpr size_t kReadPiece = 256 * 1024;

// Accept failures that concern the listening socket itself, not one incoming connection.
bool accept_error_is_fatal(const std::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
         ec == asio::error::not_socket;
}

// Accept failures that concern only the connection that was being accepted.
bool accept_error_is_passing(const std::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::try_again || ec == asio::error::interrupted;
}

}  // namespace

HttpServer::State::State(ServerConfig c, Handler h)
    : config(std::move(c)),
      handler(std::move(h)),
      acceptor(io),
      retry_timer(io),
      read_buffer(kReadPiece) {
  long_.threads = std::max(1u, config.worker_threads);
  quick_.threads = std::max(1u, config.quick_threads);
  config.max_connections = std::max<size_t>(1, config.max_connections);
  config.max_connections_per_peer = std::max<size_t>(1, config.max_connections_per_peer);
}

void HttpServer::State::accept_next() {
  acceptor.async_accept([self = shared_from_this()](std::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      if (accept_error_is_fatal(ec)) return self->stop(false);
      if (accept_error_is_passing(ec)) return self->accept_next();
      // Out of descriptors or memory: try again after a while.
      self->retry_timer.expires_after(self->config.accept_retry);
      self->retry_timer.async_wait([self](std::error_code wait_ec) {
        if (!wait_ec && !self->stopped) self->accept_next();
      });
      return;
    }
    self->admit(std::move(socket));
    self->accept_next();
  });
}

void HttpServer::State::admit(tcp::socket socket) {
  std::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // it went before it could be served; the socket closes here
  const asio::ip::address peer = remote.address();
  auto counted = per_peer_.find(peer);
  const size_t from_peer = counted == per_peer_.end() ? 0 : counted->second;
  if (from_peer >= config.max_connections_per_peer && !evict_idle(&peer)) {
    return refuse_at_once(socket);
  }
  if (connections_.size() >= config.max_connections && !evict_idle(nullptr)) {
    return refuse_at_once(socket);
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
  connections_.insert(connection);
  ++per_peer_[peer];
  publish_load();
  connection->start();
}

bool HttpServer::State::evict_idle(const asio::ip::address* peer) {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (peer != nullptr && (*it)->peer() != *peer) continue;
    if (!(*it)->idle_and_drained()) continue;
    if (oldest == connections_.end() || (*it)->idle_since() < (*oldest)->idle_since()) oldest = it;
  }
  if (oldest == connections_.end()) return false;
  (*oldest)->close();
  forget(oldest);
  return true;
}

// 503 and close, without keeping the descriptor: the answer fits in an empty socket's buffer.
// What the peer already sent is read away first, so that the close is a plain end, not a reset
// that could overtake the answer.
void HttpServer::State::refuse_at_once(tcp::socket& socket) {
  load_refused.fetch_add(1, std::memory_order_relaxed);
  const std::string answer = response_head(503, {}, true, true);
  (void)::send(socket.native_handle(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  while (::recv(socket.native_handle(), read_buffer.data(), read_buffer.size(), MSG_DONTWAIT) > 0) {
  }
  socket.close(ignored);
}

void HttpServer::State::forget(std::set<std::shared_ptr<Connection>>::iterator it) {
  auto counted = per_peer_.find((*it)->peer());
  if (counted != per_peer_.end() && --counted->second == 0) per_peer_.erase(counted);
  connections_.erase(it);
  publish_load();
}

void HttpServer::State::drop(const std::shared_ptr<Connection>& connection) {
  auto it = connections_.find(connection);
  if (it != connections_.end()) forget(it);
}

void HttpServer::State::stop(bool graceful, const Connection* keep) {
  stopped = true;
  std::error_code ignored;
  acceptor.close(ignored);
  retry_timer.cancel();
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->get() == keep || (graceful && !(*it)->idle())) {
      ++it;
      continue;
    }
    (*it)->close();
    auto next = std::next(it);
    forget(it);
    it = next;
  }
}

void HttpServer::State::charge(size_t bytes) {
  held += bytes;
  high_mark = std::max(high_mark, held);
  publish_load();
}

void HttpServer::State::release(size_t bytes) {
  held -= std::min(held, bytes);
  if (held + config.memory_release_step <= high_mark) memory_fell();
  if (!over_memory() && !memory_waiters_.empty()) {
    // Parked bodies read on.
    while (!memory_waiters_.empty()) {
      std::weak_ptr<Connection> waiter = std::move(memory_waiters_.front());
      memory_waiters_.pop_front();
      asio::post(io, [waiter] {
        if (auto c = waiter.lock()) c->resume_reading();
      });
    }
  }
  if (!long_.queue.empty() && long_.running < long_.threads && long_work_fits()) {
    asio::post(io, [self = shared_from_this()] { self->dispatch(Lane::kLong); });
  }
  publish_load();
}

void HttpServer::State::memory_fell() {
  high_mark = held;
  if (!config.memory_fell_back) return;
  asio::post(pool_of(quick_), [fn = config.memory_fell_back] { fn(); });
}

void HttpServer::State::charge_shared(const std::string* bytes) {
  if (shared_users_[bytes]++ == 0) charge(bytes->size());
}

void HttpServer::State::release_shared(const std::string* bytes) {
  auto it = shared_users_.find(bytes);
  if (it == shared_users_.end()) return;
  if (--it->second > 0) return;
  shared_users_.erase(it);
  release(bytes->size());
}

void HttpServer::State::wait_for_memory(const std::shared_ptr<Connection>& connection) {
  memory_waiters_.push_back(connection);
  publish_load();
}

asio::thread_pool& HttpServer::State::pool_of(WorkLane& lane) {
  if (!lane.pool) lane.pool.emplace(lane.threads);
  return *lane.pool;
}

void HttpServer::State::run_work(const std::shared_ptr<Connection>& connection,
                                 std::function<Reply()> work, Lane which, uint64_t request) {
  lane(which).queue.push_back(Job{connection, std::move(work), request});
  dispatch(which);
}

// Long work may start while the bytes held, with the replies of the work under way and of this
// one taken as large as the largest long reply so far, stay within the bound; a reply that
// alone passes the bound is made one at a time, whenever the held bytes are below it.
bool HttpServer::State::long_work_fits() const {
  if (over_memory()) return false;
  if (held + (long_.running + 1) * long_reply_estimate <= config.memory_limit) return true;
  return long_.running == 0 && long_reply_estimate >= config.memory_limit;
}

// Starts queued work while the lane has a free thread (and, for long work, memory allows it).
// Work of a connection that ended meanwhile is dropped unrun.
void HttpServer::State::dispatch(Lane which) {
  WorkLane& l = lane(which);
  while (l.running < l.threads && !l.queue.empty() && (which == Lane::kQuick || long_work_fits())) {
    Job job = std::move(l.queue.front());
    l.queue.pop_front();
    if (auto c = job.connection.lock(); !c || c->closed()) continue;
    ++l.running;
    asio::post(pool_of(l), [self = shared_from_this(), job = std::move(job), which,
                            guard = asio::make_work_guard(io)]() mutable {
      std::shared_ptr<Reply> reply = std::make_shared<Reply>(job.work());
      job.work = nullptr;  // what it held goes now, on this thread
      asio::post(self->io, [self, which, reply, connection = std::move(job.connection),
                            request = job.request] {
        --self->lane(which).running;
        if (which == Lane::kLong) {
          self->long_reply_estimate = std::max(self->long_reply_estimate, reply->text.size());
        }
        if (auto c = connection.lock()) {
          c->deliver(std::move(*reply), request);
        } else if (reply->stream) {
          reply->stream->closed();
        }
        self->dispatch(which);
      });
      guard.reset();
    });
  }
  publish_load();
}

void HttpServer::State::join_workers() {
  if (long_.pool) long_.pool->join();
  if (quick_.pool) quick_.pool->join();
}

void HttpServer::State::hold() {
  if (holds_++ == 0) hold_guard_.emplace(asio::make_work_guard(io));
}

void HttpServer::State::unhold() {
  if (holds_ == 0) return;
  if (--holds_ == 0) hold_guard_.reset();
}

void HttpServer::State::publish_load() {
  load_connections.store(connections_.size(), std::memory_order_relaxed);
  load_held.store(held, std::memory_order_relaxed);
  load_waiting.store(memory_waiters_.size() + (long_work_fits() ? 0 : long_.queue.size()),
                     std::memory_order_relaxed);
}

}  // namespace vedided::http_server
