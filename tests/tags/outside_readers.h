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
def shown(v):
    if isinstance(v, bytes):
        if getattr(v, 'dataformat', None) == 1:
            try:
                return 'str %s' % v.decode('utf-8').rstrip('\0')
            except UnicodeDecodeError:
                pass
        return 'bytes %s:%s' % (getattr(v, 'dataformat', getattr(v, 'imageformat', '')), v.hex())
    if isinstance(v, tuple):
        return 'pair %d/%d' % v
    if isinstance(v, str):
        return 'str %s' % v.rstrip('\0')
    return '%s %s' % (type(v).__name__, v)
for path in sys.argv[1:]:
    tags = mutagen.File(path).tags
    out = {}
    for k, v in (tags.items() if hasattr(tags, 'items') else tags):
        out.setdefault(k, []).extend(shown(x) for x in (v if isinstance(v, list) else [v]))
    print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";

using MutagenItems = std::map<std::string, std::vector<std::string>>;

// Every item mutagen reads from each of `files`, in one run: key -> its values as "type value" (a
// text without its terminating NULs, which are no part of it; a freeform item's UTF-8 bytes as
// their text); nothing without mutagen or when it cannot read a file.
inline std::optional<std::vector<MutagenItems>> mutagen_items(
    const std::vector<std::filesystem::path>& files) {
  if (!test_support::tool_installed("/usr/bin/python3")) return std::nullopt;
  std::string command = "/usr/bin/python3 -c " + test_support::shell_quoted(kMutagenItems);
  for (const std::filesystem::path& f : files)
    command += " " + test_support::shell_quoted(f.string());
  const std::optional<std::string> out = test_support::tool_output(command);
  if (!out) return std::nullopt;
  std::vector<MutagenItems> all;
  size_t at = 0;
  while (at < out->size()) {
    const size_t end = std::min(out->find('\n', at), out->size());
    const nlohmann::json parsed = nlohmann::json::parse(out->substr(at, end - at), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    all.push_back(parsed.get<MutagenItems>());
    at = end + 1;
  }
  if (all.size() != files.size()) return std::nullopt;
  return all;
}

// The same for one file.
inline std::optional<MutagenItems> mutagen_items(const std::filesystem::path& file) {
  std::optional<std::vector<MutagenItems>> all = mutagen_items(std::vector{file});
  if (!all) return std::nullopt;
  return all->front();
}

// FFmpeg's metadata of `file` (the container's and every stream's tags) as ffprobe prints them,
// one "section:key=value" a line; nothing without ffprobe or when it fails.
inline std::optional<std::string> ffprobe_tags(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/ffprobe")) return std::nullopt;
  return test_support::tool_output(
      "/usr/bin/ffprobe -v error -show_entries format_tags:stream_tags:chapter_tags -of compact " +
      test_support::shell_quoted(file.string()));
}

// The container's and the chapters' metadata of `file` as FFmpeg reads it, one "section|key=value"
// an entry ("format|tag:title=Title"), sorted (the streams' are left out: a cover is a stream of
// its own); nothing without ffprobe.
inline std::optional<std::vector<std::string>> ffprobe_container_tags(
    const std::filesystem::path& file) {
  const std::optional<std::string> out = ffprobe_tags(file);
  if (!out) return std::nullopt;
  std::vector<std::string> tags;
  size_t at = 0;
  while (at < out->size()) {
    const size_t end = std::min(out->find('\n', at), out->size());
    const std::string line = out->substr(at, end - at);
    at = end + 1;
    const std::string section = line.substr(0, line.find('|'));
    if (section != "format" && section != "chapter") continue;
    for (size_t field = line.find('|'); field != std::string::npos;) {
      const size_t next = line.find('|', field + 1);
      tags.push_back(section + "|" +
                     line.substr(field + 1, next == std::string::npos ? next : next - field - 1));
      field = next;
    }
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// `tags` without the container's entries of the keys in `leave` ("tag:title"); a chapter's title
// is its own, never the one an edit names.
inline std::vector<std::string> without_container_keys(std::vector<std::string> tags,
                                                       const std::vector<std::string>& leave) {
  std::erase_if(tags, [&](const std::string& entry) {
    for (const std::string& key : leave) {
      if (entry.rfind("format|" + key + "=", 0) == 0) return true;
    }
    return false;
  });
  return tags;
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
