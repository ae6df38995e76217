// The arguments of a page call, from the JSON text the bridge carries to the value the dispatcher
// reads, by the JSON core's rules. One strict path for both hosts: a key given twice is refused in
// the argument readers' words, not silently kept. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json/json.h"
#include "common/result.h"

namespace vedided::shell {

// The failure text of a key given twice in the arguments of `command`:
// "invalid args `{member}` for command `{command}`: duplicate field `{key}`", the member being the
// argument that holds the repeated key (or the key itself when it is an argument's own key).
// `repeated.path` starts at the arguments object.
std::string repeated_arg_message(const json::RepeatedKey& repeated, std::string_view command);

// Parses the arguments text of one call of `command`. Fails with repeated_arg_message's text, or
// with "the bridge sent arguments that are not JSON: {reader's text}".
Result<nlohmann::json> parse_call_args(std::string_view text, std::string_view command);

}  // namespace vedided::shell
