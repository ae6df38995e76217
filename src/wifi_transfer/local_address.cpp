/*
 * Reads the source address the kernel's routing picks back from a connected datagram socket, and
 * repeats this for fixed targets to gather candidate addresses.
 */
#include "wifi_transfer/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vedided::wifi {

std::optional<std::string> local_address_toward(const char* ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> address;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip, &target.sin_addr) == 1) {
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);  // ignored
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // This runs whether or not the connect took place, so an `ip` that inet_pton refuses also
    // yields the wildcard address as text, not nullopt.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr) {
      address = text;
    }
  }
  ::close(fd);
  return address;
}

std::vector<std::string> probe_local_addresses() {
  std::vector<std::string> found;
  for (const char* probe : {"1.1.1.1", "8.8.8.8", "114.114.114.114"}) {
    // A probe without an address is left out and equal answers stay, so an index in `found` need
    // not match the probe's.
    if (std::optional<std::string> ip = local_address_toward(probe, 80)) found.push_back(*ip);
  }
  return found;
}

}  // namespace vedided::wifi
