// Moves the calling process into a network namespace of its own, with its loopback interface up:
// peers can then come from several loopback addresses (127.0.0.2, 127.0.0.3, ...) and no packet
// can reach any other machine. For a forked test child or a benchmark program; needs no test
// framework.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vedided::test_support {

// "" once inside, else why not (through a new user namespace when the process lacks the right).
inline std::string enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return std::string("no network namespace of our own: ") + std::strerror(errno);
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP;
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!up) return std::string("the loopback interface stays down: ") + std::strerror(error);
  return "";
}

}  // namespace vedided::test_support
