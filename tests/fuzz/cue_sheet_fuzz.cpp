// libFuzzer target over the CUE sheet parser. Every input is parsed as a sheet (from the fuzzer's
// own buffer, so that a read past its end is caught), as a CUE time and as a quoted value. A
// parsed sheet must hold together: each track ends where the next starts, its duration is the
// difference, its index time its start, and the last track has neither end nor duration; its JSON
// form reads back with the same tracks. A failure must carry one of the parser's error texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/json.h"
#include "common/text.h"
#include "cue_parser/sheet/cue_sheet.h"

namespace {

using namespace vedided::cue_parser;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// Equal as the parser computes them: the same bits, or both NaN.
bool same_time(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool is_time_error(const std::string& e) {
  for (const char* prefix :
       {"Invalid time format: ", "Invalid minutes: ", "Invalid seconds: ", "Invalid frames: ",
        "Seconds must be < 60, got ", "Frames must be < 75, got "}) {
    if (e.starts_with(prefix)) return true;
  }
  return false;
}

void check_sheet(std::string_view input) {
  const auto parsed = parse_cue_content(input, "fuzz.cue");
  if (!parsed.ok()) {
    if (!is_time_error(parsed.error())) fail("unexpected error text", parsed.error());
    return;
  }
  const CueSheet& sheet = *parsed;
  if (sheet.cue_path != "fuzz.cue") fail("cue path changed", sheet.cue_path);
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& t = sheet.tracks[i];
    if (!same_time(t.index_time, t.start_time)) fail("index time is not the start", t.title);
    if (i + 1 == sheet.tracks.size()) {
      if (t.end_time || t.duration) fail("the last track has an end", t.title);
      continue;
    }
    if (!t.end_time || !t.duration) fail("a track without an end", t.title);
    if (!same_time(*t.end_time, sheet.tracks[i + 1].start_time))
      fail("end is not next start", t.title);
    if (!same_time(*t.duration, *t.end_time - t.start_time))
      fail("duration is not the difference", t.title);
  }

  // The reply form is valid JSON for text input, with one object per track.
  if (!vedided::text::is_valid_utf8(input)) return;
  const std::string reply = to_json_text(sheet);
  const auto back = vedided::json::read_text<nlohmann::json>(reply);
  if (!back.ok()) fail("reply does not read back", back.error() + " | " + reply);
  const nlohmann::json& tracks = (*back)["tracks"];
  if (!tracks.is_array() || tracks.size() != sheet.tracks.size()) fail("reply lost tracks", reply);
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    if (tracks[i]["trackNumber"] != sheet.tracks[i].track_number)
      fail("track number changed", reply);
    if (tracks[i]["title"] != sheet.tracks[i].title) fail("track title changed", reply);
  }
}

void check_time(std::string_view input) {
  const auto time = parse_cue_time(input);
  if (!time.ok()) {
    if (!is_time_error(time.error())) fail("unexpected time error", time.error());
    return;
  }
  std::size_t colons = 0;
  for (char c : input) colons += c == ':';
  if (colons != 2) fail("a time without three parts was read", std::string(input));
}

void check_quoted(std::string_view input) {
  for (std::string_view keyword : {"TITLE", "FILE"}) {
    const std::optional<std::string> value = cue_quoted_value(input, keyword);
    if (!value) continue;
    const std::size_t open = keyword.size() + 2;  // the keyword, a space and the quote
    if (!input.starts_with(keyword) || input.substr(keyword.size(), 2) != " \"") {
      fail("a value without its keyword, space and quote", std::string(input));
    }
    if (input.substr(open, value->size()) != *value || value->find('"') != std::string::npos ||
        input.size() <= open + value->size() || input[open + value->size()] != '"') {
      fail("the value is not the text up to the next quote", std::string(input));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_sheet(input);
  check_time(input.substr(0, input.find('\n')));
  check_quoted(input.substr(0, input.find('\n')));
  return 0;
}
