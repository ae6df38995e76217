// One loopback fake for the online services: iTunes under /it, MusicBrainz under /mb, NetEase
// under /ne, LRCLIB under /lrc, Discogs under /dc, anything else at the root; short limits so
// that failures end quickly.
#pragma once

#include <chrono>
#include <string>

#include "common/http/client.h"
#include "online_metadata/service_reply.h"
#include "platform/service_endpoints.h"
#include "test_support/fake_service.h"

namespace vedided::online_metadata::testing {

inline http::ClientOptions short_limits() {
  http::ClientOptions options;
  options.request_timeout = std::chrono::milliseconds(400);
  options.connect_timeout = std::chrono::milliseconds(400);
  options.user_agent = kMetadataUserAgent;
  return options;
}

inline host::ServiceEndpoints endpoints_at(const std::string& base) {
  host::ServiceEndpoints e;
  e.itunes_url = base + "/it";
  e.musicbrainz_url = base + "/mb";
  e.netease_url = base + "/ne";
  e.lrclib_url = base + "/lrc";
  e.discogs_url = base + "/dc";
  return e;
}

// A base URL where nothing listens.
inline std::string closed_url() {
  test_support::RawResponder closed("");
  return closed.url();
}

inline void reply_json(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(body, "application/json");
}

}  // namespace vedided::online_metadata::testing
