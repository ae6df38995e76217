// The HTTP/1.1 wire pieces as the media code names them: the server core's request parser and
// response heads (common/http_server/http_message.h).
#pragma once

#include "common/http_server/http_message.h"

namespace vedided::media {

using http_server::find_header;
using http_server::HeaderList;
using http_server::http_date_now;
using http_server::HttpRequest;
using http_server::kMaxRequestHead;
using http_server::parse_request_head;
using http_server::ParseStatus;
using http_server::reason_phrase;
using http_server::response_head;

}  // namespace vedided::media
