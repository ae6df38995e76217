// The answer of the media server to one parsed request: the route check, the query, the path
// checks against the library root and the file with its single byte span. Runs on the server
// thread, one request at a time; every failure is an answer and a diagnostic line.
#pragma once

#include <optional>
#include <string_view>

#include "common/http_server/http_message.h"
#include "shell/media/library_file.h"
#include "shell/media/media_context.h"

namespace vedided::media {

struct MediaReply {
  int status = 500;
  http_server::HeaderList headers;  // set by the route, in order
  bool server_adds_length = true;   // empty body: the server adds "Content-Length: 0"
  std::optional<FileBody> body;     // the file span to stream after the head
};

// `target` is the request's target after the run's secret (from its '/' on); it stands for the
// request target in the route check and the diagnostic lines, so that the secret is never logged.
MediaReply answer_media_request(const http_server::HttpRequest& request, std::string_view target,
                                const MediaServerContext& context);

}  // namespace vedided::media
