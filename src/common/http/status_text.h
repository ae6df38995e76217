// Status codes as error texts show them: "404 Not Found", "599 <unknown status code>". Pure.
#pragma once

#include <string>
#include <string_view>

namespace vedided::http {

// The registered reason phrase of `status`, or empty for a code without one.
std::string_view reason_phrase(long status);

// The number, a blank and the reason phrase ("<unknown status code>" when there is none).
std::string status_text(long status);

}  // namespace vedided::http
