// Runs part of a test in a network namespace of its own (network_namespace.h), where peers can
// come from several loopback addresses and no packet can reach any other machine.
//
// `in_private_network(body)` forks (in_child, child_process.h); the child enters the namespace
// and runs `body`. Returns "" when the body ran, else why it could not, for the caller's
// GTEST_SKIP.
#pragma once

#include <functional>
#include <string>

#include "test_support/child_process.h"
#include "test_support/network_namespace.h"

namespace vedided::test_support {

inline std::string in_private_network(const std::function<void()>& body) {
  return in_child(enter_private_network, body);
}

}  // namespace vedided::test_support
