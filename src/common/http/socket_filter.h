// The process-wide filter through which every HTTP client socket is opened. Tests and the test
// host install the loopback guard so that no forgotten default address, and no name query, can
// leave the machine.
// Thread-safe; set it before clients are created.
#pragma once

#include <sys/socket.h>

namespace vedided::http {

// True to allow a connection to `address`.
using SocketFilter = bool (*)(const struct sockaddr* address, socklen_t length);

// Null allows every address (the default). Replaces the loopback guard too.
void set_socket_filter(SocketFilter filter);
SocketFilter socket_filter();

// True for 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8; false for everything else.
bool is_loopback_address(const struct sockaddr* address, socklen_t length);

// set_socket_filter(is_loopback_address), and from then on clients send only to hosts written as
// literal loopback addresses and use no proxy, so that no name reaches the resolver.
void install_loopback_guard();

// True from install_loopback_guard until the next set_socket_filter.
bool loopback_guard_installed();

}  // namespace vedided::http
