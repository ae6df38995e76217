/*
 * Builds the table entry that ties the command's name and its one path argument to the CUE parser.
 */
#include "cue_parser/commands.h"

#include <string>

#include "cue_parser/cue_command.h"
#include "cue_parser/sheet/cue_sheet.h"
#include "shell/arg_kinds.h"

namespace vedided::cue_parser {

std::vector<shell::CommandDescriptor> commands() {
  using shell::JsonText;
  return {
      shell::make_command(
          "parse_cue_sheet_command", shell::Runs::kSync,
          [](std::string cue_path) -> Result<JsonText> {
            Result<CueSheet> sheet = parse_cue_sheet_command(cue_path);
            // The parser's error is passed on unchanged, so JSON is written only for a sheet that
            // parsed.
            if (!sheet) return std::move(sheet).take_error();
            return JsonText{to_json_text(*sheet)};
          },
          shell::path("cuePath")),
  };
}

}  // namespace vedided::cue_parser
