/*
 * Holds two process-wide atomics, the filter and a flag saying that the filter is the loopback
 * guard. The two setters keep them in step, and readers on any thread load them without a lock.
 */
#include "common/http/socket_filter.h"

#include <netinet/in.h>

#include <atomic>
#include <cstring>

namespace vedided::http {
namespace {

std::atomic<SocketFilter> g_filter{nullptr};
std::atomic<bool> g_loopback_guard{false};

}  // namespace

void set_socket_filter(SocketFilter filter) {
  // The flag goes down before the filter changes; install_loopback_guard raises it last, so its
  // flag never precedes its filter.
  g_loopback_guard.store(false);
  g_filter.store(filter);
}

SocketFilter socket_filter() { return g_filter.load(); }

bool is_loopback_address(const struct sockaddr* address, socklen_t length) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    // Copied out because the caller's pointer need not be aligned for a sockaddr_in.
    std::memcpy(&in, address, sizeof in);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

void install_loopback_guard() {
  g_filter.store(&is_loopback_address);
  g_loopback_guard.store(true);
}

bool loopback_guard_installed() { return g_loopback_guard.load(); }

}  // namespace vedided::http
