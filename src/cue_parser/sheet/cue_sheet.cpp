/*
 * Parses CUE text line by line into a CueSheet and writes a sheet as JSON. A file is read up to a
 * size cap and checked for UTF-8 before its text reaches the line parser. There one open track
 * collects fields until the next TRACK line or the end of the text closes it; while none is open,
 * TITLE and PERFORMER belong to the sheet. Track ends are filled in last, because each one is the
 * start of the following track. Within the text only a bad INDEX 01 time is an error; other lines
 * that don't fit are skipped or leave a field absent.
 */
#include "cue_parser/sheet/cue_sheet.h"

#include <charconv>
#include <cmath>

#include "common/fs.h"
#include "common/json/write.h"
#include "common/text.h"

namespace vedided::cue_parser {
namespace {

// A track still being read; its fields stay absent until their lines appear.
struct OpenTrack {
  uint32_t number = 0;
  std::optional<std::string> title;
  std::optional<std::string> performer;
  std::optional<double> index01;
};

// Fills the gaps when a track closes: number 7 without a title becomes "Track 7", and a track
// without INDEX 01 starts at 0.
CueTrack finish(OpenTrack&& t) {
  CueTrack out;
  out.track_number = t.number;
  out.title = t.title ? std::move(*t.title) : "Track " + std::to_string(t.number);
  out.performer = std::move(t.performer);
  out.start_time = out.index_time = t.index01.value_or(0.0);
  return out;
}

// Pieces of `s` between runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  // npos means that no piece is open, so leading or repeated white space produces no empty pieces.
  size_t start = std::string_view::npos;
  while (pos < s.size()) {
    // Taken before decoding moves `pos`, so a piece ends ahead of the separator even when that
    // takes several bytes.
    size_t at = pos;
    char32_t c = text::decode_utf8(s, pos);
    if (text::is_white_space(c)) {
      if (start != std::string_view::npos) pieces.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(s.substr(start));
  return pieces;
}

// Takes one leading '+' and any leading zeros, so "01" gives 1. Testing the limit after each digit
// stops long input before the 64-bit sum can overflow.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

// Exactly one space must stand between the keyword and the opening quote, and the value ends at
// the next quote, as there are no escapes. FILE "a.wav" WAVE gives a.wav; an unquoted or unclosed
// value gives nothing.
std::optional<std::string> cue_quoted_value(std::string_view line, std::string_view keyword) {
  if (!line.starts_with(keyword)) return std::nullopt;
  std::string_view rest = line.substr(keyword.size());
  if (!rest.starts_with(" \"")) return std::nullopt;
  rest.remove_prefix(2);
  size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, close));
}

Result<CueSheet> parse_cue_content(std::string_view content, std::string cue_path) {
  CueSheet sheet;
  std::optional<std::string> file_name;
  std::optional<OpenTrack> current;
  size_t start = 0;
  while (start <= content.size()) {
    size_t lf = content.find('\n', start);
    std::string_view raw = content.substr(start, lf == std::string_view::npos ? lf : lf - start);
    // One past the size is what ends the loop, since a start equal to the size still allows a
    // last, empty line.
    start = lf == std::string_view::npos ? content.size() + 1 : lf + 1;
    if (lf != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    std::string_view line = text::trim_white_space(raw);

    if (line.empty() || line.starts_with(';') || line.size() < 4) continue;
    // Handled before any track logic, so a FILE line leaves an open track open. With several FILE
    // lines the last one decides, even when it has no quoted name.
    if (line.starts_with("FILE")) {
      file_name = cue_quoted_value(line, "FILE");
      continue;
    }
    if (line.size() == 4) continue;
    if (line.starts_with("TITLE") && !current) {
      sheet.title = cue_quoted_value(line, "TITLE");
      continue;
    }
    if (line.size() >= 9 && line.starts_with("PERFORMER") && !current) {
      sheet.performer = cue_quoted_value(line, "PERFORMER");
      continue;
    }
    if (line.starts_with("TRACK")) {
      // The previous track must be stored before the new one replaces it; this keeps the tracks in
      // sheet order.
      if (current) sheet.tracks.push_back(finish(std::move(*current)));
      current.reset();
      std::vector<std::string_view> pieces = split_white_space(line);
      if (pieces.size() >= 2) {
        // "TRACK 03 AUDIO" opens track 3. Without a readable number no track is open, so index
        // lines are skipped until the next TRACK line.
        if (auto number = parse_u32(pieces[1])) current = OpenTrack{*number, {}, {}, {}};
      }
      continue;
    }
    if (!current) continue;
    if (line.starts_with("TITLE")) {
      current->title = cue_quoted_value(line, "TITLE");
    } else if (line.size() >= 9 && line.starts_with("PERFORMER")) {
      current->performer = cue_quoted_value(line, "PERFORMER");
    } else if (line.starts_with("INDEX 01 ")) {
      // Nine is the length of "INDEX 01 ". Other indexes, such as a pregap's INDEX 00, are
      // ignored.
      auto time = parse_cue_time(text::trim_white_space(line.substr(9)));
      // One unreadable time fails the whole sheet, because the previous track's end depends on it
      // too.
      if (!time.ok()) return std::move(time).take_error();
      current->index01 = *time;
    }
  }
  if (current) sheet.tracks.push_back(finish(std::move(*current)));

  // Starts of 0 and 180.5 give the first track an end and a duration of 180.5. The last track
  // keeps both absent, since the text doesn't tell the audio's length. Writing i + 1 avoids the
  // wrap-around that size() - 1 would cause on an empty list.
  for (size_t i = 0; i + 1 < sheet.tracks.size(); ++i) {
    CueTrack& t = sheet.tracks[i];
    t.end_time = sheet.tracks[i + 1].start_time;
    t.duration = *t.end_time - t.start_time;
  }
  sheet.file_name = file_name.value_or("");
  sheet.cue_path = std::move(cue_path);
  return sheet;
}

Result<CueSheet> parse_cue_file(const std::filesystem::path& cue_path) {
  // A FIFO or device is refused without waiting on it, and a sheet is never more than a few
  // kilobytes: anything past the cap is not one (and /dev/zero-like input cannot exhaust memory).
  auto data = fs::read_file(cue_path, kMaxCueSheetBytes);
  if (!data.ok()) return make_error("读取 CUE 文件失败: " + data.error());
  // The parser cuts only at whole code points or ASCII quotes, so after this check the texts it
  // takes from the file stay valid UTF-8.
  if (!text::is_valid_utf8(*data)) {
    return make_error("读取 CUE 文件失败: stream did not contain valid UTF-8");
  }
  return parse_cue_content(*data, cue_path.string());
}

// Absent values are written as null, not left out, so a reader finds the same keys in every sheet
// and track.
std::string to_json_text(const CueSheet& sheet) {
  std::string out;
  json::TextWriter w(out, json::Layout::kCompact);
  auto optional_text = [&w](const std::optional<std::string>& text) {
    if (text) {
      w.string(*text);
    } else {
      w.null();
    }
  };
  // Start and index times are plain doubles but go through here as well, so all times are written
  // by the same rule.
  auto optional_number = [&w](std::optional<double> value) {
    if (value) {
      w.f64(*value);  // non-finite values are written as null
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("title");
  optional_text(sheet.title);
  w.key("performer");
  optional_text(sheet.performer);
  w.key("fileName");
  w.string(sheet.file_name);
  w.key("tracks");
  w.begin_array();
  for (const CueTrack& t : sheet.tracks) {
    w.begin_object();
    w.key("trackNumber");
    w.u64(t.track_number);
    w.key("title");
    w.string(t.title);
    w.key("performer");
    optional_text(t.performer);
    w.key("startTime");
    optional_number(t.start_time);
    w.key("endTime");
    optional_number(t.end_time);
    w.key("duration");
    optional_number(t.duration);
    w.key("indexTime");
    optional_number(t.index_time);
    w.end_object();
  }
  w.end_array();
  w.key("cuePath");
  w.string(sheet.cue_path);
  w.end_object();
  return out;
}

}  // namespace vedided::cue_parser
