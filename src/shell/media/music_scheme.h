// The music scheme's handler core, independent of any host: a request of the scheme in, the
// answer out. Host adapters send the headers in order and stream a FileBody in chunks with
// read_next_chunk. Runs on the caller's thread (the main thread in the desktop host); never
// fails as a whole: every failure is one of the answers.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/http_server/http_message.h"
#include "shell/media/library_file.h"

namespace vedided::media {

struct MusicRequest {
  std::string method;               // served whatever it is
  std::string uri;                  // only its query is read
  http_server::HeaderList headers;  // as received, in order
};

struct MusicResponse {
  int status = 500;
  http_server::HeaderList headers;           // in the order they are to be sent
  std::variant<std::string, FileBody> body;  // bytes, or a span of the open file
};

// Serves the file named by the first "path" pair of the query (the key matched before
// decoding) when it lies under the library root: 200 with the whole file, or 206 with a single
// Range span. 400 (no path), 403 (root unset or outside it), 404 (no such regular file) and 500
// (unreadable) carry no headers and an empty body.
MusicResponse serve_music_uri(const MusicRequest& request, const LibraryRootProvider& root);

}  // namespace vedided::media
