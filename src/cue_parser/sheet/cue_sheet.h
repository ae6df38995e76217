// CUE sheets: the parser of the lines the library uses (sheet title and performer, file name, each
// track's number, title, performer and INDEX 01), CUE times in seconds, and each track's end and
// duration. Stateless, any thread; failures are error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vedided::cue_parser {

struct CueTrack {
  uint32_t track_number = 0;
  std::string title;  // "Track {n}" when the sheet gives none
  std::optional<std::string> performer;
  double start_time = 0.0;         // seconds; the INDEX 01 time, 0 without one
  std::optional<double> end_time;  // the next track's start; absent for the last track
  std::optional<double> duration;  // end - start; absent with end_time
  double index_time = 0.0;         // equal to start_time
};

struct CueSheet {
  std::optional<std::string> title;
  std::optional<std::string> performer;
  std::string file_name;  // of the last FILE line; empty without one
  std::vector<CueTrack> tracks;
  std::string cue_path;  // the sheet file as given, or the audio file for an embedded sheet
};

// Largest sheet file read.
inline constexpr size_t kMaxCueSheetBytes = 16u << 20;

// Reads the file as UTF-8 (no other encoding, byte-order mark kept) and parses it. Fails with
// "读取 CUE 文件失败: {cause}" (also for a FIFO, device or directory, and for a file over
// kMaxCueSheetBytes: "File too large") or the parser's time error.
Result<CueSheet> parse_cue_file(const std::filesystem::path& cue_path);
// Fails only on a bad INDEX 01 time.
Result<CueSheet> parse_cue_content(std::string_view text, std::string cue_path);
// MM:SS:FF with 75 frames a second; each part any decimal floating-point number.
Result<double> parse_cue_time(std::string_view text);
// The value in double quotes right after `keyword` and one space; nothing otherwise.
std::optional<std::string> cue_quoted_value(std::string_view line, std::string_view keyword);

// The JSON reply form: keys in declared order, absent values and non-finite times as null.
std::string to_json_text(const CueSheet& sheet);

}  // namespace vedided::cue_parser
