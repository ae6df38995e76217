#include "common/http_server/internal/server_state.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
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

// A connection that moves fewer bytes than this over a stall window is slow (a trickle is no
// transfer) and may make room for a newcomer; one that moves this many never does.
constexpr uint64_t kMovingBytes = 64 * 1024;

// The places one client needs at once (a phone syncing: a listing, a download and an upload):
// an address that holds no more never gives one that moves or one too young to judge, however
// small the fair share of the bound is.
constexpr size_t kFloor = 3;

// Connections on trial (their heads read before they are weighed) past the bound: at least this
// many, else a quarter of the bound.
constexpr size_t kLeastTrials = 4;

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
      memory_timer(io),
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
  auto holds = [&] {
    auto found = per_peer_.find(peer);
    return found == per_peer_.end() ? size_t{0} : found->second->connections;
  };
  const bool full = holds() >= config.max_connections_per_peer ||
                    connections_.size() - trials_ >= config.max_connections;
  const bool on_trial = full && static_cast<bool>(config.is_client);
  if (on_trial) {
    make_trial_room();
  } else {
    if (holds() >= config.max_connections_per_peer && !make_room(peer, holds(), true)) {
      return refuse_at_once(socket);
    }
    if (connections_.size() - trials_ >= config.max_connections &&
        !make_room(peer, holds(), true)) {
      return refuse_at_once(socket);
    }
  }
  std::shared_ptr<PeerAccount> account = account_of(peer);
  if (on_trial) {
    ++account->trials;
    ++trials_;
  } else {
    ++account->connections;
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket), peer, account, on_trial);
  connections_.insert(connection);
  memory_changed();  // one address more: every address's share is smaller now
  connection->start();
}

bool HttpServer::State::settle(const std::shared_ptr<Connection>& connection, bool client) {
  PeerAccount& account = *connection->account_ptr();
  const asio::ip::address& peer = connection->peer();
  if (account.connections >= config.max_connections_per_peer &&
      !make_room(peer, account.connections, client)) {
    load_refused.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (connections_.size() - trials_ >= config.max_connections &&
      !make_room(peer, account.connections, client)) {
    load_refused.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  --account.trials;
  --trials_;
  ++account.connections;
  connection->settled();
  publish_load();
  return true;
}

std::chrono::milliseconds HttpServer::State::trial_head_time() const {
  std::chrono::milliseconds time = config.stall_after / 4;
  const std::chrono::milliseconds deadline = config.head_deadline;
  if (deadline.count() > 0 && (time.count() <= 0 || deadline < time)) time = deadline;
  return time;
}

void HttpServer::State::make_trial_room() {
  if (trials_ < std::max<size_t>(kLeastTrials, config.max_connections / 4)) return;
  std::shared_ptr<Connection> oldest;
  for (const std::shared_ptr<Connection>& c : connections_) {
    if (c->on_trial() && !c->closed() && (!oldest || c->opened() < oldest->opened())) oldest = c;
  }
  if (oldest) oldest->turn_away();
}

std::shared_ptr<PeerAccount> HttpServer::State::account_of(const asio::ip::address& peer) {
  std::shared_ptr<PeerAccount>& account = per_peer_[peer];
  if (!account) account = std::make_shared<PeerAccount>();
  return account;
}

// The room a client's newcomer finds, as an order over what each connection is doing and what its
// address holds against its share (the bound over the addresses connected, never less than the
// floor of kFloor places that one client needs at once). A connection moves nothing when it is
// idle between requests, has its head not yet sent, or has a body or reply under way that moved no
// byte over the stall window; it is slow below kMovingBytes, moving at or above. In turn:
//  1. Strangers' connections (at most a head under way or its refusal): those whose head is not
//     under way within its head time first, then the one waiting longest.
//  2. While any address holds more than its share, only such an address gives here, whatever the
//     connections of the addresses within their share are doing: the crowd makes room for itself
//     and for others, never at their cost. With none above its share, every address may give.
//     Of those that may give, the ones not moving: those that move nothing, then slow ones; among
//     either, those of the address that holds the most beyond the floor, the newcomer's own among
//     equals, then the one that moved least, then the one quiet longest. A request under way of
//     an address within its floor that has a transfer moving is kept (its upload waiting a moment
//     before its body, beside its download that moves, is one client's work).
//  3. One too young to be judged (a connection just opened, or a transfer just begun, that has
//     had no time to move), of an address that holds more than the newcomer's and is above its
//     share or has no transfer moving: the one opened or begun first.
//  4. For a newcomer below its share (fair_share_room): a connection of any address that holds no
//     transfer and moves nothing (idle between requests, or its head not yet sent: those with
//     nothing of a head come first, then of the address that holds the most, then the one quiet
//     longest). Closing it costs its peer nothing that moved, so it goes before any moving
//     transfer, whatever the share of its address.
//  5. For that newcomer, the least advancing transfer of an address above its share, moving or
//     not, so that a few addresses that move can never shut others out; but only while no
//     connection that moves nothing stays open (a stalled body or reply of an address within its
//     share, kept by 2): a moving transfer never goes while one that moves nothing is kept.
// With none of these, or past its own address's bound (where only one of that address goes, by
// 2 and 3, never a moving one), the newcomer is refused. A stranger's newcomer takes only a
// stranger's connection (stranger_room). Nothing the server itself keeps waiting (work, memory, a
// streamed source) and nothing on trial ever goes.
bool HttpServer::State::make_room(const asio::ip::address& peer, size_t from_peer, bool client) {
  const auto now = std::chrono::steady_clock::now();
  const bool own_bound = from_peer >= config.max_connections_per_peer;
  if (!client) {
    auto chosen = stranger_room(peer, own_bound, now);
    if (chosen == connections_.end()) return false;
    (*chosen)->close();
    forget(chosen);
    return true;
  }
  const size_t addresses = addresses_with(peer);
  const bool crowded = std::any_of(per_peer_.begin(), per_peer_.end(), [&](const auto& entry) {
    return above_share(entry.second->connections, addresses);
  });
  struct Rank {
    bool client = false;
    bool under_way = false;  // a stranger's head, under way within its head time
    bool slow = false;
    size_t holds = 0;
    bool other = false;
    uint64_t moved = 0;
    std::chrono::steady_clock::time_point quiet_since;
    // Goes before `r`.
    bool before(const Rank& r) const {
      if (client != r.client) return !client;
      if (!client) {
        // Of strangers, those with no head under way, then the one waiting longest: a head
        // sent whole (the client's own, not yet read) is the last to go.
        if (under_way != r.under_way) return !under_way;
        return quiet_since < r.quiet_since;
      }
      if (slow != r.slow) return !slow;
      if (holds != r.holds) return holds > r.holds;
      if (other != r.other) return !other;
      if (moved != r.moved) return moved < r.moved;
      return quiet_since < r.quiet_since;
    }
  };
  auto chosen = connections_.end();
  Rank chosen_rank;
  // Addresses with a transfer under way: within their share, their young connections stay.
  std::set<asio::ip::address> moving;
  for (const std::shared_ptr<Connection>& c : connections_) {
    if (!c->stranger() && !c->idle() && c->moved_lately(now) >= kMovingBytes) {
      moving.insert(c->peer());
    }
  }
  auto youngest_first = connections_.end();  // of those too young to judge, the oldest
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    Connection& c = **it;
    if (own_bound && c.peer() != peer) continue;
    if (!c.displaceable()) continue;
    // Between requests nothing is under way, whatever the last reply moved: an idle connection
    // counts as stalled (its close sends what the system still holds of that reply first).
    const uint64_t moved = c.idle() ? 0 : c.moved_lately(now);
    const size_t holds = c.account().connections;
    if (!c.stranger()) {
      if (crowded && !above_share(holds, addresses)) continue;
      if (moved >= kMovingBytes) continue;  // a transfer under way
      // Within its floor an address that moves keeps every request it has under way: its upload
      // that waits a moment before its body, beside its download that moves, is one client's work.
      if (holds <= kFloor && !c.idle() && moving.count(c.peer()) != 0) continue;
      // A connection just opened, or a transfer just begun (an upload whose body has yet to
      // come), has had no time to move: it is not taken for stalled, only for a newcomer whose
      // address holds fewer, and only from an address above its share or with nothing moving
      // (the one opened or begun first).
      if (c.unjudged(now)) {
        if (holds > from_peer && (above_share(holds, addresses) || moving.count(c.peer()) == 0) &&
            (youngest_first == connections_.end() ||
             c.advanced() < (*youngest_first)->advanced())) {
          youngest_first = it;
        }
        continue;
      }
    }
    // Within the floor an address gives no sooner for what it holds: a client's transfer that
    // is slow for a moment goes after a trickle of any other address that moved less.
    const size_t weight = holds > kFloor ? holds : 0;
    const Rank rank{!c.stranger(),    c.stranger() && c.head_under_way(now),
                    moved > 0,        weight,
                    c.peer() != peer, moved,
                    c.advanced()};
    if (chosen == connections_.end() || rank.before(chosen_rank)) {
      chosen = it;
      chosen_rank = rank;
    }
  }
  if (chosen == connections_.end()) chosen = youngest_first;
  if (chosen == connections_.end() && !own_bound) {
    chosen = fair_share_room(peer, from_peer, moving, now);
  }
  if (chosen == connections_.end()) return false;
  (*chosen)->close();
  forget(chosen);
  return true;
}

// A stranger's connection goes for a stranger's newcomer unless its head is under way within its
// head time: the page's own new connection, whose head is yet to be read, keeps its place. Of
// those that may go, the one of the address that holds the most, then the one quiet longest.
std::set<std::shared_ptr<Connection>>::iterator HttpServer::State::stranger_room(
    const asio::ip::address& peer, bool own_bound, std::chrono::steady_clock::time_point now) {
  auto chosen = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const Connection& c = **it;
    if (own_bound && c.peer() != peer) continue;
    if (!c.stranger() || !c.displaceable() || c.head_under_way(now)) continue;
    if (chosen != connections_.end()) {
      const Connection& b = **chosen;
      const size_t holds = c.account().connections;
      const size_t b_holds = b.account().connections;
      if (holds < b_holds || (holds == b_holds && c.advanced() >= b.advanced())) continue;
    }
    chosen = it;
  }
  return chosen;
}

bool HttpServer::State::above_share(size_t holds, size_t addresses) const {
  // Compared as holds * addresses against the bound, so that a share need not be whole.
  return holds > kFloor && holds * addresses > config.max_connections;
}

size_t HttpServer::State::addresses_with(const asio::ip::address& peer) const {
  size_t addresses = 0;
  for (const auto& [address, account] : per_peer_) {
    if (account->connections > 0 || address == peer) ++addresses;
  }
  return addresses + (per_peer_.count(peer) == 0 ? 1 : 0);
}

// Steps 4 and 5 of make_room, for a newcomer whose address holds less than its share. First a
// connection that holds no transfer and moves nothing, of any address: idle ones before those
// with a head under way, then of the address that holds the most, then the one quiet longest.
// Else, when no connection that moves nothing is left open, the least advancing of the
// connections of the addresses above their share that are old enough to judge (the one that
// moved least, then of the address that holds the most, then the one quiet longest), moving or
// not.
std::set<std::shared_ptr<Connection>>::iterator HttpServer::State::fair_share_room(
    const asio::ip::address& peer, size_t from_peer, const std::set<asio::ip::address>& moving,
    std::chrono::steady_clock::time_point now) {
  const size_t addresses = addresses_with(peer);
  if (from_peer >= kFloor && from_peer * addresses >= config.max_connections) {
    return connections_.end();
  }
  auto at_rest = connections_.end();  // holds no transfer and moves nothing
  bool still = false;                 // one that moves nothing stays open
  auto chosen = connections_.end();
  uint64_t chosen_moved = 0;
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    Connection& c = **it;
    if (c.stranger() || !c.displaceable() || c.unjudged(now)) continue;
    const uint64_t moved = c.idle() ? 0 : c.moved_lately(now);
    const size_t holds = c.account().connections;
    if (moved == 0) {
      // A head under way of an address within its floor that moves is kept (make_room, 2).
      const bool kept = holds <= kFloor && !c.idle() && moving.count(c.peer()) != 0;
      if (!c.awaits_head() || kept) {
        still = true;
        continue;
      }
      if (at_rest != connections_.end()) {
        const Connection& b = **at_rest;
        const size_t b_holds = b.account().connections;
        if (c.idle() != b.idle()) {
          if (!c.idle()) continue;
        } else if (holds != b_holds) {
          if (holds < b_holds) continue;
        } else if (c.advanced() >= b.advanced()) {
          continue;
        }
      }
      at_rest = it;
      continue;
    }
    if (c.peer() == peer || holds <= from_peer || !above_share(holds, addresses)) continue;
    if (chosen != connections_.end()) {
      const Connection& b = **chosen;
      if (moved != chosen_moved) {
        if (moved > chosen_moved) continue;
      } else if (holds != b.account().connections) {
        if (holds < b.account().connections) continue;
      } else if (c.advanced() >= b.advanced()) {
        continue;
      }
    }
    chosen = it;
    chosen_moved = moved;
  }
  if (at_rest != connections_.end()) return at_rest;
  return still ? connections_.end() : chosen;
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
  const bool on_trial = (*it)->on_trial();
  if (on_trial) --trials_;
  auto counted = per_peer_.find((*it)->peer());
  if (counted != per_peer_.end()) {
    PeerAccount& account = *counted->second;
    --(on_trial ? account.trials : account.connections);
    if (account.connections == 0 && account.trials == 0) per_peer_.erase(counted);
  }
  connections_.erase(it);
  memory_changed();  // one address fewer: the others' shares are larger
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
  memory_timer.cancel();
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

void HttpServer::State::add(size_t in_all, PeerAccount& account, size_t in_account) {
  held += in_all;
  account.held += in_account;
  high_mark = std::max(high_mark, held);
  peak = std::max(peak, held);
  publish_load();
}

void HttpServer::State::subtract(size_t in_all, PeerAccount& account, size_t in_account) {
  held -= std::min(held, in_all);
  account.held -= std::min(account.held, in_account);
  if (held + config.memory_release_step <= high_mark) memory_fell();
  memory_changed();
}

void HttpServer::State::charge(PeerAccount& account, size_t bytes) { add(bytes, account, bytes); }

void HttpServer::State::release(PeerAccount& account, size_t bytes) {
  subtract(bytes, account, bytes);
}

size_t HttpServer::State::memory_share() const {
  return config.memory_limit / std::max<size_t>(1, per_peer_.size());
}

// Parked bodies whose address is below its share read on, and long work that now fits starts.
void HttpServer::State::memory_changed() {
  if (!memory_waiters_.empty()) {
    for (auto it = memory_waiters_.begin(); it != memory_waiters_.end();) {
      std::shared_ptr<Connection> waiter = it->lock();
      if (waiter && !waiter->closed() && over_share(waiter->account())) {
        ++it;
        continue;
      }
      it = memory_waiters_.erase(it);
      if (!waiter) continue;
      asio::post(io, [waiter = std::weak_ptr<Connection>(waiter)] {
        if (auto c = waiter.lock()) c->resume_reading();
      });
    }
  }
  if (long_.running < long_.threads && next_long_job()) {
    asio::post(io, [self = shared_from_this()] { self->dispatch(Lane::kLong); });
  }
  publish_load();
}

void HttpServer::State::memory_fell() {
  high_mark = held;
  if (!config.memory_fell_back) return;
  asio::post(pool_of(quick_), [fn = config.memory_fell_back] { fn(); });
}

void HttpServer::State::charge_shared(PeerAccount& account, const std::string* bytes) {
  const bool first_in_all = shared_users_[bytes]++ == 0;
  const bool first_in_account = account.shared[bytes]++ == 0;
  add(first_in_all ? bytes->size() : 0, account, first_in_account ? bytes->size() : 0);
}

void HttpServer::State::release_shared(PeerAccount& account, const std::string* bytes) {
  auto in_all = shared_users_.find(bytes);
  auto in_account = account.shared.find(bytes);
  if (in_all == shared_users_.end() || in_account == account.shared.end()) return;
  const bool last_in_all = --in_all->second == 0;
  const bool last_in_account = --in_account->second == 0;
  if (last_in_all) shared_users_.erase(in_all);
  if (last_in_account) account.shared.erase(in_account);
  subtract(last_in_all ? bytes->size() : 0, account, last_in_account ? bytes->size() : 0);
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
  lane(which).queue.push_back(Job{connection, connection->account_ptr(), std::move(work), request});
  dispatch(which);
}

// Long work of an address may start while its bytes, with the replies of its work under way and
// of this one taken as large as the largest long reply so far, stay within its share; a reply
// that alone passes the share is made one at a time, whenever its bytes are below it.
bool HttpServer::State::long_work_fits(const PeerAccount& account) const {
  if (!long_work_fits_in_all()) return false;
  const size_t share = memory_share();
  if (account.held >= share) return false;
  if (account.held + (account.long_running + 1) * long_reply_estimate <= share) return true;
  return account.long_running == 0 && long_reply_estimate >= share;
}

bool HttpServer::State::long_work_fits_in_all() const {
  const size_t limit = config.memory_limit;
  if (held + (long_.running + 1) * long_reply_estimate <= limit) return true;
  return long_.running == 0 && long_reply_estimate >= limit && held <= limit / 8;
}

void HttpServer::State::make_memory_room() {
  const auto now = std::chrono::steady_clock::now();
  while (!long_work_fits_in_all()) {
    auto chosen = connections_.end();
    std::optional<std::chrono::steady_clock::time_point> next_look;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      const Connection& c = **it;
      if (!c.holds_unsent_reply()) continue;
      const auto stalled_at = c.advanced() + config.stall_after;
      if (stalled_at > now) {
        next_look = std::min(next_look.value_or(stalled_at), stalled_at);
        continue;
      }
      if (chosen == connections_.end()) {
        chosen = it;
        continue;
      }
      const size_t holds = c.account().held;
      const size_t chosen_holds = (*chosen)->account().held;
      if (holds > chosen_holds || (holds == chosen_holds && c.advanced() < (*chosen)->advanced())) {
        chosen = it;
      }
    }
    if (chosen == connections_.end()) {
      if (!next_look) return;
      memory_timer.expires_at(*next_look);
      memory_timer.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && !self->stopped) self->dispatch(Lane::kLong);
      });
      return;
    }
    (*chosen)->close();
    forget(chosen);
  }
}

std::optional<size_t> HttpServer::State::next_long_job() const {
  std::optional<size_t> next;
  for (size_t i = 0; i < long_.queue.size(); ++i) {
    const PeerAccount& account = *long_.queue[i].account;
    if (next && account.long_running >= long_.queue[*next].account->long_running) continue;
    if (long_work_fits(account)) next = i;
  }
  return next;
}

// Starts queued work while the lane has a free thread (and, for long work, its address's share
// allows it). Work of a connection that ended meanwhile is dropped unrun.
void HttpServer::State::dispatch(Lane which) {
  WorkLane& l = lane(which);
  std::erase_if(l.queue, [](const Job& job) {
    std::shared_ptr<Connection> c = job.connection.lock();
    return !c || c->closed();
  });
  while (l.running < l.threads && !l.queue.empty()) {
    size_t index = 0;
    if (which == Lane::kLong) {
      std::optional<size_t> next = next_long_job();
      if (!next && !long_work_fits_in_all()) {
        make_memory_room();
        next = next_long_job();
      }
      if (!next) break;
      index = *next;
    }
    Job job = std::move(l.queue[index]);
    l.queue.erase(l.queue.begin() + static_cast<std::ptrdiff_t>(index));
    ++l.running;
    std::shared_ptr<PeerAccount> account = job.account;
    if (which == Lane::kLong) ++account->long_running;
    asio::post(pool_of(l), [self = shared_from_this(), job = std::move(job), which, account,
                            guard = asio::make_work_guard(io)]() mutable {
      std::shared_ptr<Reply> reply = std::make_shared<Reply>(job.work());
      job.work = nullptr;  // what it held goes now, on this thread
      asio::post(self->io, [self, which, reply, account, connection = std::move(job.connection),
                            request = job.request] {
        --self->lane(which).running;
        if (which == Lane::kLong) {
          --account->long_running;
          const size_t bytes = reply->text.size() + (reply->shared ? reply->shared->size() : 0);
          self->long_reply_estimate = std::max(self->long_reply_estimate, bytes);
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
  load_held_peak.store(peak, std::memory_order_relaxed);
  size_t waiting = memory_waiters_.size();
  for (const Job& job : long_.queue) {
    if (!long_work_fits(*job.account)) ++waiting;
  }
  load_waiting.store(waiting, std::memory_order_relaxed);
}

}  // namespace vedided::http_server
