// One command call from the page as the host hands it to the dispatcher, and its one reply.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace vedided::host {

// The answer to one call. On success `body` is the result as compact JSON text, ready to hand to
// the page as data; on failure it is the error text itself (the host delivers it as a JSON
// string). The text is moved through, never re-serialised, so large results are not copied.
struct Reply {
  bool ok = false;
  std::string body;

  static Reply success(std::string json_text) { return Reply{true, std::move(json_text)}; }
  static Reply failure(std::string message) { return Reply{false, std::move(message)}; }
};

// Accepts exactly one reply, from any thread.
using ReplyFn = std::function<void(Reply)>;

struct Invocation {
  std::string name;     // the command name, compared byte for byte
  nlohmann::json args;  // as the page sent it; normally an object
  std::string window;   // label of the window whose page made the call
  ReplyFn reply;
};

// The host's own rejection of a call whose name no command has.
inline std::string unknown_command_message(const std::string& name) {
  return "command " + name + " not found";
}

}  // namespace vedided::host
