// Runs an installed program of the test machine (a reader of audio files other than ours:
// mutagen, ogginfo, flac, ffprobe) and takes what it prints, for tests that hold a saved file
// against what other readers see.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vedided::test_support {

// Whether the program at `path` is installed (and may be run).
inline bool tool_installed(const char* path) { return ::access(path, X_OK) == 0; }

// How a run of a command ended and what it printed.
struct ToolRun {
  int status = -1;     // its exit status; -1 when it could not be started or did not exit
  std::string out;     // its standard output
  std::string errors;  // its error output
};

// Runs `command` (a shell command line) and takes its outputs.
inline ToolRun run_tool(const std::string& command) {
  ToolRun run;
  char errors_path[] = "/tmp/vedided-tool-errors-XXXXXX";
  const int errors_fd = ::mkstemp(errors_path);
  if (errors_fd < 0) {
    run.errors = "no file for the error output";
    return run;
  }
  ::close(errors_fd);
  const std::string quoted_path = std::string("'") + errors_path + "'";
  if (FILE* p = ::popen(("(" + command + ") 2>" + quoted_path).c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    const int ended = ::pclose(p);
    if (ended != -1 && WIFEXITED(ended)) run.status = WEXITSTATUS(ended);
  }
  std::ifstream errors(errors_path, std::ios::binary);
  run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  ::unlink(errors_path);
  return run;
}

// What `command` printed on its standard output when it exited with 0; nothing when it could not
// run or failed. `with_errors` takes its error output in too.
inline std::optional<std::string> tool_output(const std::string& command,
                                              bool with_errors = false) {
  ToolRun run = run_tool(with_errors ? "(" + command + ") 2>&1" : command);
  if (run.status != 0) return std::nullopt;
  return std::move(run.out);
}

// `text` quoted for the shell.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace vedided::test_support
