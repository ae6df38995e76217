// The answer for an open library file, shared by the media server and the music scheme: the one
// byte span of the request's Range value, the status, the headers in the road's own order and the
// file span to stream. Pure apart from one probing read; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "common/http_server/http_message.h"
#include "common/open_file.h"
#include "shell/media/library_file.h"

namespace vedided::media {

// The two roads label a file answer differently.
enum class FileReplyLayout {
  // Content-Range (206 only), Content-Length, then the cross-origin headers, Accept-Ranges and
  // Content-Type; a file unreadable at the span's start gives 500 with those last four.
  kMediaServer,
  // Content-Type, Accept-Ranges, Content-Range (206 only), Content-Length; a 500 has no headers.
  kMusicScheme,
};

struct FileReply {
  int status = 500;                 // 200, 206 or 500
  http_server::HeaderList headers;  // in the order they are to be sent
  std::optional<FileBody> body;     // on 200 and 206
};

// `range`: the request's usable Range value, if any; a value parse_range_header refuses gives the
// whole file with 200. `allowed_origin` is sent by the media server layout only.
FileReply ranged_file_reply(fs::OpenFile file, std::string_view mime,
                            std::optional<std::string_view> range, FileReplyLayout layout,
                            std::string_view allowed_origin = {});

}  // namespace vedided::media
