// The Asio event loop behind Runtime, for implementation files that run sockets and timers on it
// (include only from .cpp files: this header brings in Asio).
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>
#include <vector>

#include "shell/runtime.h"

namespace vedided::shell {

struct Runtime::Loop {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
  std::vector<std::thread> threads;
};

inline asio::io_context& io_context(Runtime& runtime) { return runtime.loop().context; }

}  // namespace vedided::shell
