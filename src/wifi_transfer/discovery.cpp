/*
 * Lets devices on a local network find each other over IPv4 UDP. One loop broadcasts this device's
 * serialized description every cycle; the other receives such datagrams and stores the senders in
 * the runtime's peer cache. Both hold the runtime by shared pointer and run until its running flag
 * is cleared. scan_nearby_devices reads the same cache through the runtime slot and returns the
 * peers heard from recently, newest first.
 */
#include "wifi_transfer/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/clock.h"
#include "common/http/socket_filter.h"
#include "common/result.h"
#include "common/text.h"
#include "wifi_transfer/local_address.h"
#include "wifi_transfer/wifi_log.h"

namespace vedided::wifi {
namespace {

// Owns one UDP descriptor and closes it on every way out of the loops. Creation may fail and leave
// -1, which bind_socket reports; copying is deleted because two owners would close the same
// descriptor twice.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Accepts dotted IPv4 text only, as inet_pton does no name lookup, and stores the port in network
// byte order.
bool to_sockaddr(const std::string& ip, std::uint16_t port, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return ::inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}

// "a.b.c.d:port" split into its parts.
bool parse_target(const std::string& target, sockaddr_in& out) {
  const std::size_t colon = target.rfind(':');
  if (colon == std::string::npos) return false;
  // atoi gives 0 for text that does not start with a number, so such a port is refused together
  // with 0 itself. The upper bound keeps the cast to 16 bits from wrapping.
  const int port = std::atoi(target.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return false;
  return to_sockaddr(target.substr(0, colon), static_cast<std::uint16_t>(port), out);
}

std::string list_form(const std::vector<std::string>& targets) {
  std::string out = "[";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"' + targets[i] + '"';
  }
  return out + "]";
}

// Binds `socket` to `address`:`port`, trying again for a while when the port is still taken
// (the previous start's listener lets go of it within a moment). The last failure's text.
std::optional<std::string> bind_socket(const Socket& socket, const std::string& address,
                                       std::uint16_t port, const RunFlag& running,
                                       std::chrono::milliseconds retry_for) {
  sockaddr_in addr;
  if (socket.fd() < 0) return errno_text();
  if (!to_sockaddr(address, port, addr)) return std::string("invalid address ") + address;
  // The steady clock keeps the deadline independent of changes to the system time.
  const auto give_up = std::chrono::steady_clock::now() + retry_for;
  while (true) {
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      return std::nullopt;
    }
    const std::string cause = errno_text();
    // Only a port in use is worth another try; any other failure is returned at once. With
    // retry_for 0 the first failure is final; with 250 ms the tries come at about 0, 100, 200 and
    // 300 ms, and the last of these is past the deadline.
    if (errno != EADDRINUSE || std::chrono::steady_clock::now() >= give_up) return cause;
    if (!running.wait_for(std::chrono::milliseconds(100))) return cause;
  }
}

// A last_seen ahead of now_ms counts as age 0. Unsigned subtraction would wrap instead: seen at
// 5000 with now at 4000 would look immensely old and the peer would be dropped.
std::uint64_t age_at(const WifiDeviceInfo& device, std::uint64_t now_ms) {
  return device.last_seen > now_ms ? 0 : now_ms - device.last_seen;
}

// Expired peers go first, so that a live one is evicted only if the cache is still full
// afterwards. The entry with the device's own id is spared, as it is overwritten below.
void store_peer(PeerCache& peers, WifiDeviceInfo device, std::uint64_t now_ms) {
  std::erase_if(peers, [&](const auto& entry) {
    return entry.first != device.id && age_at(entry.second, now_ms) >= kPeerAgeLimitMs;
  });
  // A known id replaces its entry and needs no room. For a new one the peer heard from longest ago
  // makes way, which keeps the cache within kPeerCacheLimit.
  if (peers.size() >= kPeerCacheLimit && peers.find(device.id) == peers.end()) {
    auto oldest = std::min_element(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
      return a.second.last_seen < b.second.last_seen;
    });
    peers.erase(oldest);
  }
  // The key is copied out first, so it does not refer to a string inside the device that is being
  // moved into the map.
  std::string id = device.id;
  peers.insert_or_assign(std::move(id), std::move(device));
}

}  // namespace

DiscoveryConfig discovery_config(const host::ServiceEndpoints& endpoints) {
  DiscoveryConfig config;
  config.listen_address = endpoints.wifi_bind_address;
  config.port = endpoints.wifi_discovery_port;
  config.limited_broadcast = endpoints.wifi_limited_broadcast;
  config.fixed_broadcasts = endpoints.wifi_fixed_broadcasts;
  // Left unset otherwise; run_broadcaster then uses an empty address list and sends to the
  // configured broadcasts alone.
  if (endpoints.wifi_probe_interfaces) {
    config.probe_local_addresses = [] { return probe_local_addresses(); };
  }
  return config;
}

std::vector<std::string> broadcast_targets(const std::vector<std::string>& local_addresses,
                                           const DiscoveryConfig& config) {
  const std::string port = ":" + std::to_string(config.port);
  std::vector<std::string> targets{config.limited_broadcast + port};
  log_line("[WiFi] 正在检测网络接口...");
  for (const std::string& ip : local_addresses) {
    in_addr addr;
    if (::inet_pton(AF_INET, ip.c_str(), &addr) != 1) continue;
    // s_addr is in network byte order, so b[0] is the first number of the address on any machine.
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
    // Loopback and 0.x addresses lead to no neighbours, so they yield no target.
    if (b[0] == 127 || b[0] == 0) continue;
    // Keeps the first three numbers and sets the last to 255, the broadcast address of a /24
    // network: a local address ending in .1.20 gives a target ending in .1.255.
    std::string target = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                         std::to_string(b[2]) + ".255" + port;
    log_line("[WiFi] 检测到本地IP: " + ip + ", 子网广播: " + target);
    targets.push_back(std::move(target));
  }
  for (const std::string& fixed : config.fixed_broadcasts) targets.push_back(fixed + port);
  // unique removes only adjacent duplicates, hence the sort. Two interfaces on one subnet would
  // otherwise have each announcement sent there twice.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  log_line("[WiFi] 最终广播目标: " + list_form(targets));
  return targets;
}

void run_broadcaster(std::shared_ptr<WifiRuntime> runtime, const DiscoveryConfig& config) {
  log_line("[WiFi] 启动广播发送器...");
  Socket socket;
  // Port 0 lets the system pick a free port, so there is no conflict to wait out and the retry
  // time is 0.
  if (std::optional<std::string> failed =
          bind_socket(socket, "0.0.0.0", 0, *runtime->running, std::chrono::milliseconds(0))) {
    log_line("[WiFi] 广播发送器绑定失败: " + *failed);
    return;
  }
  log_line("[WiFi] 广播发送器绑定成功");
  const int yes = 1;
  // Sending to a broadcast address is refused without this option, so a failure ends the
  // broadcaster.
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
    log_line("[WiFi] 设置广播模式失败: " + errno_text());
    return;
  }
  log_line("[WiFi] 广播发送器广播模式已启用");
  // Worked out once before the loop: an address gained while the service runs is not picked up
  // until the next start.
  const std::vector<std::string> targets = broadcast_targets(
      config.probe_local_addresses ? config.probe_local_addresses() : std::vector<std::string>{},
      config);
  log_line("[WiFi] 广播目标地址: " + list_form(targets));
  const WifiDeviceInfo& own = runtime->device;
  log_line("[WiFi] 本机设备信息: id=" + own.id + ", name=" + own.name +
           ", type=" + own.device_type + ", ip=" + own.ip);
  while (runtime->is_running()) {
    // Stamps a copy, so that the shared runtime->device is not written while other threads may
    // read it.
    WifiDeviceInfo stamped = own;
    stamped.last_seen = now_millis();
    const std::string payload = stamped.serialize();
    for (const std::string& target : targets) {
      sockaddr_in to;
      if (!parse_target(target, to)) {
        log_line("[WiFi] 广播发送失败 " + target + ": invalid address");
        continue;
      }
      // Asked again for each send; a null filter means that none is set. A target it refuses is
      // skipped and the others still get the announcement.
      if (http::SocketFilter allowed = http::socket_filter();
          allowed != nullptr && !allowed(reinterpret_cast<sockaddr*>(&to), sizeof to)) {
        log_line("[WiFi] 广播发送失败 " + target + ": refused by the socket filter");
        continue;
      }
      const ssize_t sent = ::sendto(socket.fd(), payload.data(), payload.size(), 0,
                                    reinterpret_cast<sockaddr*>(&to), sizeof to);
      if (sent < 0) {
        log_line("[WiFi] 广播发送失败 " + target + ": " + errno_text());
      } else {
        log_line("[WiFi] 广播已发送到 " + target + " (" + std::to_string(sent) + " bytes)");
      }
    }
    (void)runtime->running->wait_for(config.cycle);
  }
  log_line("[WiFi] 广播发送器已停止");
}

// Turns one datagram into a cache entry. Text that is not UTF-8, does not parse or carries this
// device's own id is logged and dropped, and the cache is left as it was.
void handle_discovery_datagram(const WifiRuntime& runtime, std::string_view bytes,
                               const std::string& source_ip, std::uint16_t source_port,
                               std::uint64_t now_ms) {
  log_line("[WiFi] 收到来自 " + source_ip + ":" + std::to_string(source_port) + " 的消息 (" +
           std::to_string(bytes.size()) + " bytes)");
  if (!text::is_valid_utf8(bytes)) {
    log_line("[WiFi] 消息不是有效UTF-8");
    return;
  }
  log_line("[WiFi] 消息内容: " + std::string(bytes));
  Result<WifiDeviceInfo> read = WifiDeviceInfo::deserialize(bytes);
  if (!read) {
    log_line("[WiFi] 消息解析失败");
    return;
  }
  // The broadcasts reach the sending device too, so without this check it would list itself as a
  // neighbour.
  if (read->id == runtime.device.id) {
    log_line("[WiFi] 忽略自己的广播");
    return;
  }
  WifiDeviceInfo device = std::move(*read);
  // The sender's own ip and last_seen are overwritten with the address the datagram came from and
  // the local time. Ages are thus measured on one clock, even if the peer's is wrong.
  device.ip = source_ip;
  device.last_seen = now_ms;
  log_line("[WiFi] 发现设备: " + device.name + " (" + device.device_type + ") at " + device.ip);
  (void)runtime.peers->with(
      [&](PeerCache& peers) { store_peer(peers, std::move(device), now_ms); });
}

void run_discovery_listener(std::shared_ptr<WifiRuntime> runtime, const DiscoveryConfig& config) {
  const std::string address = config.listen_address + ":" + std::to_string(config.port);
  log_line("[WiFi] 启动发现监听器，绑定地址: " + address);
  Socket socket;
  if (std::optional<std::string> failed = bind_socket(socket, config.listen_address, config.port,
                                                      *runtime->running, config.bind_retry)) {
    log_line("[WiFi] 监听器绑定失败: " + *failed);
    return;
  }
  log_line("[WiFi] 监听器绑定成功");
  const int yes = 1;
  // Only logged here, unlike in the broadcaster: the option governs sending, and this socket just
  // receives.
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
    log_line("[WiFi] 设置广播模式失败: " + errno_text());
  } else {
    log_line("[WiFi] 广播模式已启用");
  }
  // One buffer serves every datagram; recvfrom cuts off whatever exceeds its size.
  std::vector<char> buffer(kDatagramBuffer, '\0');
  log_line("[WiFi] 开始监听设备广播...");
  while (runtime->is_running()) {
    pollfd waiting{socket.fd(), POLLIN, 0};
    // The bounded wait brings the loop back to the running flag at least once per receive_wait,
    // even when no datagram arrives. A timeout or an interrupting signal simply goes round again.
    const int ready = ::poll(&waiting, 1, static_cast<int>(config.receive_wait.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // A failed poll is turned into -1 as well, so both kinds of failure share the branch below.
    const ssize_t n = ready < 0 ? -1
                                : ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      log_line("[WiFi] 接收错误: " + errno_text());
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    // The view covers just the n bytes received, not what a longer earlier datagram left behind,
    // and holds only until the next receive.
    handle_discovery_datagram(*runtime, std::string_view(buffer.data(), static_cast<size_t>(n)), ip,
                              ntohs(from.sin_port), now_millis());
  }
  log_line("[WiFi] 监听器已停止");
}

std::vector<WifiDeviceInfo> nearby_devices(const PeerCache& peers, std::uint64_t now_ms) {
  std::vector<WifiDeviceInfo> out;
  for (const auto& [id, device] : peers) {
    // The same limit as in store_peer, from the other side: a peer whose age is exactly
    // kPeerAgeLimitMs is left out here and erased there. This check is still needed because the
    // cache is purged only when a peer is stored.
    if (age_at(device, now_ms) < kPeerAgeLimitMs) out.push_back(device);
  }
  // Newest first; the stable sort leaves peers with equal times in the cache's order.
  std::stable_sort(out.begin(), out.end(), [](const WifiDeviceInfo& a, const WifiDeviceInfo& b) {
    return a.last_seen > b.last_seen;
  });
  return out;
}

// Two results are nested: the outer one fails when the slot cannot be entered, the inner one when
// the peer cache cannot. Each gets its own error, and the devices are returned as copies, so
// nothing refers to the cache afterwards.
Result<std::vector<WifiDeviceInfo>> scan_nearby_devices(RuntimeSlot& slot, std::uint64_t now_ms) {
  Result<Result<std::vector<WifiDeviceInfo>>> scanned =
      slot.with([&](std::shared_ptr<WifiRuntime>& current) -> Result<std::vector<WifiDeviceInfo>> {
        // A service that is not running counts as no devices found, not as an error.
        if (!current) return std::vector<WifiDeviceInfo>{};
        Result<std::vector<WifiDeviceInfo>> found =
            current->peers->with([&](PeerCache& peers) { return nearby_devices(peers, now_ms); });
        if (!found) return Error{"peer cache poisoned"};
        return found;
      });
  if (!scanned) return Error{kRuntimePoisoned};
  return std::move(*scanned);
}

}  // namespace vedided::wifi
