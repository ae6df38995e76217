// What the media server needs from the application: the library root, the running flag and the
// page's origin. The callables are invoked on the server thread; diagnostic lines, each starting
// with "[music-server]", go to the log sink.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/media/library_file.h"

namespace vedided::media {

struct MediaServerContext {
  LibraryRootProvider library_root;
  // The process-wide running flag; the server stops at the first request after it is cleared.
  // Must outlive the server thread.
  const std::atomic<bool>& running;
  // The page's own origin, sent as Access-Control-Allow-Origin (e.g. "app://localhost").
  std::string allowed_origin;
};

}  // namespace vedided::media
