/*
 * Registers fingerprinting as one synchronous shell command whose handler passes the path on and
 * turns the result into either compact JSON or the error it carried.
 */
#include "acoustid/commands.h"

#include <string>

#include "acoustid/acoust_id.h"
#include "common/json/write.h"
#include "shell/arg_kinds.h"

namespace vedided::acoustid {
namespace {

// {"id","duration"} in that order.
std::string acoust_id_reply_json(const AcoustIdReply& reply) {
  std::string out;
  json::TextWriter w(out, json::Layout::kCompact);
  w.begin_object();
  w.key("id");
  w.string(reply.id);
  w.key("duration");
  w.f64(reply.duration);
  w.end_object();
  return out;
}

}  // namespace

std::vector<shell::CommandDescriptor> commands() {
  using shell::JsonText;
  return {
      shell::make_command(
          "generate_acoust_id_command", shell::Runs::kSync,
          [](std::string abs_path) -> Result<JsonText> {
            Result<AcoustIdReply> reply = generate_acoust_id_command(abs_path);
            // Moves the error out and returns before `*reply` is read, since a failed result holds
            // no reply to serialise.
            if (!reply) return std::move(reply).take_error();
            return JsonText{acoust_id_reply_json(*reply)};
          },
          shell::path("absPath")),
  };
}

}  // namespace vedided::acoustid
