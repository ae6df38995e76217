// The process's limit on open descriptors. The usual desktop soft limit (1024) is far below the
// hard one, and servers facing the network need room besides the rest of the program, so the
// start-up raises the soft limit to the hard one. Any thread; call it before threads that open
// many descriptors start.
#pragma once

#include <cstdint>

#include "common/result.h"

namespace vedided::shell {

// Sets the soft limit to the hard one; the limit now in force, or the system's text of the
// failure (the old limit then stays).
Result<uint64_t> raise_descriptor_limit();

}  // namespace vedided::shell
