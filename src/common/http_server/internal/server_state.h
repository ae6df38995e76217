// The server's shared state, owned by the serving thread: the listening socket, the connections
// with their bounds (in all, per peer address) and the choice of one to close for a newcomer, the
// held-bytes account in all (bounded whatever the number of addresses) and per peer address with
// each address's share, the work lanes, and the stop. Only the serving thread touches it once
// serving has begun, except where a member says otherwise.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/http_server/server.h"

namespace vedided::http_server {

class Connection;

// What one peer address holds: its connections (those on trial apart), its bytes (shared bytes
// once) and its long work under way. Kept while it has a connection.
struct PeerAccount {
  size_t connections = 0;
  size_t trials = 0;
  size_t held = 0;
  std::unordered_map<const std::string*, size_t> shared;  // users of shared bytes
  unsigned long_running = 0;
};

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(ServerConfig c, Handler h);

  void accept_next();
  // Takes an accepted socket in, making room under the bounds or refusing it. With is_client set,
  // one that finds the server full is taken on trial instead: its head is read first, and
  // settle() then weighs it as what that head showed it to be.
  void admit(asio::ip::tcp::socket socket);
  // A connection on trial whose head is read, a client's or a stranger's: it takes its place
  // under the bounds, making room as such a newcomer does; false when there is none (it is then
  // to be refused, still on trial).
  bool settle(const std::shared_ptr<Connection>& connection, bool client);
  // How long a connection on trial has for its head: a head sent whole comes well within it.
  std::chrono::milliseconds trial_head_time() const;
  // 503 and close, without keeping the descriptor (the peer's bytes read away first).
  void refuse_at_once(asio::ip::tcp::socket& socket);
  // The account of a peer address, made when it has none.
  std::shared_ptr<PeerAccount> account_of(const asio::ip::address& peer);
  // Ends serving: the port closes, and every connection but `keep` (whose answer is being
  // written) closes; a graceful stop leaves the connections that are handling a request.
  void stop(bool graceful, const Connection* keep = nullptr);
  // A connection that ended by itself.
  void drop(const std::shared_ptr<Connection>& connection);

  // The held-bytes account, in all and of one address.
  void charge(PeerAccount& account, size_t bytes);
  void release(PeerAccount& account, size_t bytes);
  // Each address's share of the bound: the bound over the addresses that hold connections.
  size_t memory_share() const;
  bool over_share(const PeerAccount& account) const { return account.held >= memory_share(); }
  // Shared reply bytes count once, however many replies send them (in all, and in each address).
  void charge_shared(PeerAccount& account, const std::string* bytes);
  void release_shared(PeerAccount& account, const std::string* bytes);
  // `connection` reads its body on once its address's bytes fall below its share.
  void wait_for_memory(const std::shared_ptr<Connection>& connection);
  // Whether long work may start as far as the bytes in all go: with the replies of the work
  // under way and of this one taken as large as the largest long reply so far, the held bytes
  // stay within the bound; a reply that alone passes it is made one at a time, while less than
  // an eighth of the bound is held.
  bool long_work_fits_in_all() const;

  // Runs `work` on its lane; the reply goes to the connection's request `request`.
  void run_work(const std::shared_ptr<Connection>& connection, std::function<Reply()> work,
                Lane lane, uint64_t request);

  // Waits for the work under way on every lane. Not on the serving thread.
  void join_workers();

  // Keeps run() from returning while connections wait for something that is not an I/O
  // operation (work, a later reply, memory).
  void hold();
  void unhold();

  void publish_load();

  ServerConfig config;
  Handler handler;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  // Wakes long work waiting for bytes in all when a reply holder may have stalled by then.
  asio::steady_timer memory_timer;
  // The one read buffer, lent to a connection for the time of one read.
  std::vector<char> read_buffer;
  bool stopped = false;
  uint16_t port = 0;
  std::atomic<size_t> load_connections{0};
  std::atomic<size_t> load_held{0};
  std::atomic<size_t> load_held_peak{0};
  std::atomic<size_t> load_waiting{0};
  std::atomic<uint64_t> load_refused{0};

 private:
  struct Job {
    std::weak_ptr<Connection> connection;
    std::shared_ptr<PeerAccount> account;
    std::function<Reply()> work;
    uint64_t request = 0;
  };
  struct WorkLane {
    unsigned threads = 1;
    std::optional<asio::thread_pool> pool;  // made on first use
    unsigned running = 0;
    std::deque<Job> queue;
  };

  WorkLane& lane(Lane which) { return which == Lane::kQuick ? quick_ : long_; }
  asio::thread_pool& pool_of(WorkLane& lane);
  void dispatch(Lane which);
  // Whether long work of `account` may start now.
  bool long_work_fits(const PeerAccount& account) const;
  // The next long job to start: of the address with the least long work under way, first come
  // first among equals; none when no queued job fits.
  std::optional<size_t> next_long_job() const;
  // Long work waits for bytes in all: stalled connections holding unsent reply bytes close, of
  // the address that holds the most first (the least advancing among equals), until it fits; a
  // holder not stalled yet is looked at again once it may be. A connection that moved bytes
  // within the stall time is never closed so.
  void make_memory_room();
  // Closes a connection to make room for a newcomer from `peer`, which holds `from_peer`
  // connections now (ServerConfig::max_connections says which), a client's or a stranger's;
  // false when none may go. A moving transfer never goes while a connection that moves nothing
  // is open; the whole order is written at the definition.
  bool make_room(const asio::ip::address& peer, size_t from_peer, bool client);
  // The room a stranger's newcomer finds: a stranger's connection whose head is not under way
  // within its head time, else none.
  std::set<std::shared_ptr<Connection>>::iterator stranger_room(
      const asio::ip::address& peer, bool own_bound, std::chrono::steady_clock::time_point now);
  // Whether an address that holds `holds` connections, `addresses` being connected, holds more
  // than its share: more than the bound over the addresses and more than the floor of places
  // that one client needs at once.
  bool above_share(size_t holds, size_t addresses) const;
  // The addresses that hold connections, with `peer` counted when it holds none.
  size_t addresses_with(const asio::ip::address& peer) const;
  // The connection that a newcomer from `peer` below its share takes once no address above its
  // share has one that is not moving: one of any address that holds no transfer and moves
  // nothing, else (while none that moves nothing stays open) one of an address above its share,
  // moving or not. `moving`: the addresses with a transfer moving. end() when there is none.
  std::set<std::shared_ptr<Connection>>::iterator fair_share_room(
      const asio::ip::address& peer, size_t from_peer, const std::set<asio::ip::address>& moving,
      std::chrono::steady_clock::time_point now);
  // Makes room for one more connection on trial: past the bound of those, the one on trial
  // longest is refused.
  void make_trial_room();
  void forget(std::set<std::shared_ptr<Connection>>::iterator it);
  void memory_fell();
  // Held bytes: `in_all` to the bound in all, `in_account` to the address's share.
  void add(size_t in_all, PeerAccount& account, size_t in_account);
  void subtract(size_t in_all, PeerAccount& account, size_t in_account);
  // The bytes or the addresses changed: waiters below their share go on.
  void memory_changed();

  std::set<std::shared_ptr<Connection>> connections_;  // those on trial too
  size_t trials_ = 0;                                  // of connections_, on trial
  std::map<asio::ip::address, std::shared_ptr<PeerAccount>> per_peer_;
  size_t held = 0;
  size_t high_mark = 0;
  size_t peak = 0;
  size_t long_reply_estimate = 0;  // the largest text a long work's reply has had
  std::unordered_map<const std::string*, size_t> shared_users_;
  std::deque<std::weak_ptr<Connection>> memory_waiters_;
  WorkLane long_;
  WorkLane quick_;
  size_t holds_ = 0;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> hold_guard_;

  friend class HttpServer;
};

}  // namespace vedided::http_server
