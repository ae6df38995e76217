/*
 * Forwards the command's path to parse_cue_file and returns its result unchanged.
 */
#include "cue_parser/cue_command.h"

namespace vedided::cue_parser {

Result<CueSheet> parse_cue_sheet_command(const std::string& cue_path) {
  return parse_cue_file(cue_path);
}

}  // namespace vedided::cue_parser
