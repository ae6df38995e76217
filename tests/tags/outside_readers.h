// What readers other than ours make of a file, where they are installed: mutagen's items (every
// value, bytes and their type included), FFmpeg's metadata (the container's and each stream's),
// ogginfo's warnings and errors, and whether the FLAC decoder accepts the file. Each answers
// nothing when its tool is missing, so that a test compares what it can.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/tool_output.h"

namespace vedided::tags::testing {

inline constexpr char kMutagenItems[] = R"PY(
import json, sys
import mutagen
tags = mutagen.File(sys.argv[1]).tags
out = {}
def shown(v):
    if isinstance(v, bytes):
        return 'bytes %s:%s' % (getattr(v, 'dataformat', getattr(v, 'imageformat', '')), v.hex())
    if isinstance(v, tuple):
        return 'pair %d/%d' % v
    return '%s %s' % (type(v).__name__, v)
for k, v in (tags.items() if hasattr(tags, 'items') else tags):
    out.setdefault(k, []).extend(shown(x) for x in (v if isinstance(v, list) else [v]))
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";

// Every item mutagen reads from `file`: key -> its values as "type value"; nothing without
// mutagen or when it cannot read the file.
inline std::optional<std::map<std::string, std::vector<std::string>>> mutagen_items(
    const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/python3")) return std::nullopt;
  const std::optional<std::string> out =
      test_support::tool_output("/usr/bin/python3 -c " + test_support::shell_quoted(kMutagenItems) +
                                " " + test_support::shell_quoted(file.string()));
  if (!out) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(*out, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed.get<std::map<std::string, std::vector<std::string>>>();
}

// FFmpeg's metadata of `file` (the container's and every stream's tags) as ffprobe prints them,
// one "section:key=value" a line; nothing without ffprobe or when it fails.
inline std::optional<std::string> ffprobe_tags(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/ffprobe")) return std::nullopt;
  return test_support::tool_output(
      "/usr/bin/ffprobe -v error -show_entries format_tags:stream_tags:chapter_tags -of compact " +
      test_support::shell_quoted(file.string()));
}

// The warning and error lines ogginfo prints for `file` ("" when none); nothing without ogginfo.
inline std::optional<std::string> ogginfo_complaints(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/ogginfo")) return std::nullopt;
  // ogginfo exits 1 when it found a problem: its report is read either way.
  const std::optional<std::string> out = test_support::tool_output(
      "/usr/bin/ogginfo " + test_support::shell_quoted(file.string()) + "; true", true);
  if (!out) return std::nullopt;
  std::string complaints;
  size_t at = 0;
  while (at < out->size()) {
    const size_t end = std::min(out->find('\n', at), out->size());
    const std::string line = out->substr(at, end - at);
    if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos)
      complaints += line + "\n";
    at = end + 1;
  }
  return complaints;
}

// Whether the FLAC decoder decodes `file` (native or Ogg FLAC) without an error; nothing without
// it.
inline std::optional<bool> flac_decodes(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/flac")) return std::nullopt;
  return test_support::tool_output("/usr/bin/flac -t -s " +
                                   test_support::shell_quoted(file.string()))
      .has_value();
}

}  // namespace vedided::tags::testing
