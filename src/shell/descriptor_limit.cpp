/*
 * Lifts the soft limit on open descriptors to the hard limit, which it leaves as read, and skips
 * the second system call when both are already equal.
 */
#include "shell/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vedided::shell {

Result<uint64_t> raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Error{std::strerror(errno)};
  if (limit.rlim_cur == limit.rlim_max) return static_cast<uint64_t>(limit.rlim_cur);
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Error{std::strerror(errno)};
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace vedided::shell
