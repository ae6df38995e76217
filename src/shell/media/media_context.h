// What the media server needs from the application: the library root, the running flag and the
// page's origin. The callables are invoked on the server thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/media/library_file.h"

namespace vedided::media {

// Writes one diagnostic line (without its line end).
using LogLine = std::function<void(const std::string& line)>;

struct MediaServerContext {
  LibraryRootProvider library_root;
  // The process-wide running flag; the server stops at the first request after it is cleared.
  // Must outlive the server thread.
  const std::atomic<bool>& running;
  // The page's own origin, sent as Access-Control-Allow-Origin (e.g. "app://localhost").
  std::string allowed_origin;
  // Diagnostic lines, each starting with "[music-server]"; empty: the standard error stream.
  LogLine log;
};

}  // namespace vedided::media
