/*
 * Builds the error texts for command arguments and looks up an argument by key.
 */
#include <string>
#include <string_view>

#include "shell/command.h"

namespace vedided::shell {

std::string invalid_args_message(std::string_view key, std::string_view command,
                                 std::string_view cause) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return out;
}

std::string missing_key_message(std::string_view key, std::string_view command) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string state_not_managed_message(std::string_view command) {
  std::string out = "state not managed for command `";
  out.append(command).append("`");
  return out;
}

// The pointer leads into `args`, so a reader may move the value out. A member that is present but
// null gives a non-null pointer, which keeps it distinct from an absent one.
nlohmann::json* find_member(nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace vedided::shell
