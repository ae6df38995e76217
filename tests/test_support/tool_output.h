// Runs an installed program of the test machine (a reader of audio files other than ours:
// mutagen, ogginfo, flac, ffprobe) and takes what it prints, for tests that hold a saved file
// against what other readers see.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace vedided::test_support {

// Whether the program at `path` is installed (and may be run).
inline bool tool_installed(const char* path) { return ::access(path, X_OK) == 0; }

// What `command` (a shell command line) printed on its standard output when it exited with 0;
// nothing when it could not run or failed. `with_errors` takes its error output in too.
inline std::optional<std::string> tool_output(const std::string& command,
                                              bool with_errors = false) {
  FILE* p = ::popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

// `text` quoted for the shell.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vedided::test_support
