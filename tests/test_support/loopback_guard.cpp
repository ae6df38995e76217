// Linked into every test program: before any test runs, HTTP clients may open sockets only to
// 127.0.0.0/8 and ::1, so a forgotten default address can never leave the machine.
#include "common/http/socket_filter.h"

namespace {

const bool kGuardInstalled = [] {
  vedided::http::install_loopback_guard();
  return true;
}();

}  // namespace
