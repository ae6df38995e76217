/*
 * Parses one call's argument text and turns either refusal, malformed JSON or a repeated key, into
 * the error text.
 */
#include "shell/call_args.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/command.h"

namespace vedided::shell {

std::string repeated_arg_message(const json::RepeatedKey& repeated, std::string_view command) {
  // With {"item":{"id":1,"id":2}} the path begins with "item", so the message names `item` and the
  // field `id`.
  const std::string& member = repeated.path.empty() ? repeated.key : repeated.path.front();
  return invalid_args_message(member, command, "duplicate field `" + repeated.key + "`");
}

Result<nlohmann::json> parse_call_args(std::string_view text, std::string_view command) {
  json::RepeatedKey repeated;
  Result<nlohmann::json> args = json::parse_value(text, &repeated);
  if (!args) return Error{"the bridge sent arguments that are not JSON: " + args.error()};
  if (repeated.found) return Error{repeated_arg_message(repeated, command)};
  return args;
}

}  // namespace vedided::shell
