// What readers other than ours make of a file, where they are installed: mutagen's items (every
// value, bytes and their type included), FFmpeg's metadata (the container's and each stream's),
// ogginfo's warnings and errors, and what the FLAC decoder finds wrong. Each answers with an
// OutsideReading: the reading, or why there is none, a tool that is not installed (the one reason
// a test may leave the comparison out, noted as a row not run) or a tool that could not read the
// file (a failure: a saved file another reader cannot read is a fault of the save).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/skipped_rows.h"
#include "test_support/tool_output.h"

namespace vedided::tags::testing {

// An outside reader's reading of a file, or why there is none.
template <typename T>
struct OutsideReading {
  std::optional<T> value;  // the reading
  std::string missing;     // "<tool> is not installed" when it is not
  std::string failure;     // why the tool could not read the file, when it ran and could not

  // The reading, for a comparison. Nothing when there is none, after noting `row` in `skipped`
  // when the tool is missing, or recording a failure of the test when it could not read the file.
  const T* checked(test_support::SkippedRows& skipped, std::string_view row) const {
    if (value) return &*value;
    if (!missing.empty()) {
      skipped.note(row, missing);
    } else {
      ADD_FAILURE() << failure;
    }
    return nullptr;
  }
};

// The absence of `reading`'s value, as a reading of another type.
template <typename U, typename T>
OutsideReading<U> without_value(const OutsideReading<T>& reading) {
  return {std::nullopt, reading.missing, reading.failure};
}

// Why `tool` could not read `file`, from its run: its exit status and its error output.
inline std::string unread_by(std::string_view tool, const std::filesystem::path& file,
                             const test_support::ToolRun& run) {
  return std::string(tool) + " could not read " + file.string() + " (exit status " +
         std::to_string(run.status) + "): " + run.errors;
}

// Exits with kNoMutagen when mutagen cannot be imported; prints one line for each file, its items
// ({"items": ...}) or why mutagen could not read it ({"error": ...}).
inline constexpr int kNoMutagen = 77;
inline constexpr char kMutagenItems[] = R"PY(
import json, sys
try:
    import mutagen
except ImportError:
    sys.exit(77)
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
def items(path):
    f = mutagen.File(path)
    if f is None:
        raise ValueError('not a format mutagen knows')
    tags = f.tags if f.tags is not None else {}
    out = {}
    for k, v in (tags.items() if hasattr(tags, 'items') else tags):
        out.setdefault(k, []).extend(shown(x) for x in (v if isinstance(v, list) else [v]))
    return out
for path in sys.argv[1:]:
    try:
        line = {'items': items(path)}
    except Exception as e:
        line = {'error': '%s: %s' % (type(e).__name__, e)}
    print(json.dumps(line, ensure_ascii=False, sort_keys=True))
)PY";

using MutagenItems = std::map<std::string, std::vector<std::string>>;

// Every item mutagen reads from each of `files`, in one run, one reading for each file: key -> its
// values as "type value" (a text without its terminating NULs, which are no part of it; a
// freeform item's UTF-8 bytes as their text).
inline std::vector<OutsideReading<MutagenItems>> mutagen_items(
    const std::vector<std::filesystem::path>& files) {
  auto all_unread = [&](const std::string& missing, const std::string& failure) {
    return std::vector<OutsideReading<MutagenItems>>(files.size(),
                                                     {std::nullopt, missing, failure});
  };
  const std::string missing = "mutagen is not installed for /usr/bin/python3";
  if (!test_support::tool_installed("/usr/bin/python3")) return all_unread(missing, "");
  std::string command = "/usr/bin/python3 -c " + test_support::shell_quoted(kMutagenItems);
  for (const std::filesystem::path& f : files)
    command += " " + test_support::shell_quoted(f.string());
  const test_support::ToolRun run = test_support::run_tool(command);
  if (run.status == kNoMutagen) return all_unread(missing, "");
  if (run.status != 0) {
    return all_unread(
        "", "mutagen did not run (exit status " + std::to_string(run.status) + "): " + run.errors);
  }
  std::vector<OutsideReading<MutagenItems>> all;
  size_t at = 0;
  while (at < run.out.size() && all.size() < files.size()) {
    const size_t end = std::min(run.out.find('\n', at), run.out.size());
    const nlohmann::json line = nlohmann::json::parse(run.out.substr(at, end - at), nullptr, false);
    const std::string file = files[all.size()].string();
    OutsideReading<MutagenItems>& reading = all.emplace_back();
    if (line.is_object() && line.contains("items") && line["items"].is_object()) {
      reading.value = line["items"].get<MutagenItems>();
    } else if (line.is_object() && line.contains("error") && line["error"].is_string()) {
      reading.failure = "mutagen could not read " + file + ": " + line["error"].get<std::string>();
    } else {
      reading.failure =
          "mutagen's reading of " + file + " is not understood: " + run.out.substr(at, end - at);
    }
    at = end + 1;
  }
  while (all.size() < files.size()) {
    all.push_back({std::nullopt, "", "mutagen printed nothing for " + files[all.size()].string()});
  }
  return all;
}

// The same for one file.
inline OutsideReading<MutagenItems> mutagen_items(const std::filesystem::path& file) {
  return mutagen_items(std::vector{file}).front();
}

// FFmpeg's metadata of `file` (the container's and every stream's tags) as ffprobe prints them,
// one "section:key=value" a line.
inline OutsideReading<std::string> ffprobe_tags(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/ffprobe")) {
    return {std::nullopt, "ffprobe is not installed", ""};
  }
  test_support::ToolRun run = test_support::run_tool(
      "/usr/bin/ffprobe -v error -show_entries format_tags:stream_tags:chapter_tags -of compact " +
      test_support::shell_quoted(file.string()));
  if (run.status != 0) return {std::nullopt, "", unread_by("ffprobe", file, run)};
  return {std::move(run.out), "", ""};
}

// The container's and the chapters' metadata of `file` as FFmpeg reads it, one "section|key=value"
// an entry ("format|tag:title=Title"), sorted (the streams' are left out: a cover is a stream of
// its own).
inline OutsideReading<std::vector<std::string>> ffprobe_container_tags(
    const std::filesystem::path& file) {
  const OutsideReading<std::string> read = ffprobe_tags(file);
  if (!read.value) return without_value<std::vector<std::string>>(read);
  const std::string& out = *read.value;
  std::vector<std::string> tags;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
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
  return {std::move(tags), "", ""};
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

// The warning and error lines ogginfo prints for `file` ("" when none); when it exits with a
// problem found (status 1) but names none, its whole output.
inline OutsideReading<std::string> ogginfo_complaints(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/ogginfo")) {
    return {std::nullopt, "ogginfo is not installed", ""};
  }
  const test_support::ToolRun run =
      test_support::run_tool("/usr/bin/ogginfo " + test_support::shell_quoted(file.string()));
  if (run.status != 0 && run.status != 1)
    return {std::nullopt, "", unread_by("ogginfo", file, run)};
  const std::string out = run.out + run.errors;
  std::string complaints;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos)
      complaints += line + "\n";
    at = end + 1;
  }
  if (run.status != 0 && complaints.empty()) complaints = "ogginfo found a problem: " + out;
  return {complaints, "", ""};
}

// What the FLAC decoder says is wrong with `file` (native or Ogg FLAC) when it does not decode it
// ("" when it does).
inline OutsideReading<std::string> flac_complaints(const std::filesystem::path& file) {
  if (!test_support::tool_installed("/usr/bin/flac")) {
    return {std::nullopt, "flac is not installed", ""};
  }
  const test_support::ToolRun run =
      test_support::run_tool("/usr/bin/flac -t -s " + test_support::shell_quoted(file.string()));
  if (run.status < 0) return {std::nullopt, "", unread_by("flac", file, run)};
  if (run.status == 0) return {std::string(), "", ""};
  return {"flac exited with status " + std::to_string(run.status) + ": " + run.errors, "", ""};
}

}  // namespace vedided::tags::testing
