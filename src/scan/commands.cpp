#include "scan/commands.h"

#include <string>

#include "acoustid/acoust_id.h"
#include "common/json/write.h"
#include "cue_parser/cue_command.h"
#include "cue_parser/cue_sheet.h"
#include "scan/scan_command.h"
#include "shell/arg_kinds.h"

namespace vedided::scan {
namespace {

// {"id","duration"} in that order.
std::string acoust_id_reply_json(const acoustid::AcoustIdReply& reply) {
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
          "scan_library_v2_command", shell::Runs::kAsync,
          [](shell::AppState& state, shell::AppHandle app,
             std::string library_root) -> Result<JsonText> {
            return scan_library_v2_command(state, app.host().events(), library_root);
          },
          shell::app_state(), shell::app_handle(), shell::text("libraryRoot")),
      shell::make_command(
          "parse_cue_sheet_command", shell::Runs::kSync,
          [](std::string cue_path) -> Result<JsonText> {
            Result<cue_parser::CueSheet> sheet = cue_parser::parse_cue_sheet_command(cue_path);
            if (!sheet) return std::move(sheet).take_error();
            return JsonText{cue_parser::to_json_text(*sheet)};
          },
          shell::text("cuePath")),
      shell::make_command(
          "generate_acoust_id_command", shell::Runs::kSync,
          [](std::string abs_path) -> Result<JsonText> {
            Result<acoustid::AcoustIdReply> reply = acoustid::generate_acoust_id_command(abs_path);
            if (!reply) return std::move(reply).take_error();
            return JsonText{acoust_id_reply_json(*reply)};
          },
          shell::text("absPath")),
  };
}

}  // namespace vedided::scan
