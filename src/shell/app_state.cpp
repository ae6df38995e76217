/*
 * Keeps the running flag in a function-local static, initialised on first use.
 */
#include "shell/app_state.h"

namespace vedided::shell {

std::atomic<bool>& app_running() {
  static std::atomic<bool> running{true};
  return running;
}

}  // namespace vedided::shell
