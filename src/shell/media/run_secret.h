// The media server's secret of this run: the first segment of every path it answers, so that only
// the page, which learns the base URL from the shell, reaches the library through the port; no
// other local process or user can guess it. Any thread; never logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::media {

// 32 lowercase hex digits of 16 bytes from the system's random source (getrandom). Fails with
// the system's text when the source gives nothing.
Result<std::string> make_run_secret();

// The rest of `target` (from its '/' on) when it begins with "/{secret}/"; nothing otherwise.
// The secret's bytes are compared in a time that does not depend on where they differ.
std::optional<std::string_view> after_run_secret(std::string_view target, std::string_view secret);

}  // namespace vedided::media
