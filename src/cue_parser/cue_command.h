// Body of the synchronous command parse_cue_sheet_command (argument cuePath: text). Runs on the
// caller's thread; the reply is the sheet's JSON (to_json_text) or the parser's error text.
#pragma once

#include <string>

#include "common/result.h"
#include "cue_parser/sheet/cue_sheet.h"

namespace vedided::cue_parser {

Result<CueSheet> parse_cue_sheet_command(const std::string& cue_path);

}  // namespace vedided::cue_parser
