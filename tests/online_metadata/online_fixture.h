// One loopback fake for the online services: iTunes under /it, MusicBrainz under /mb, NetEase
// under /ne, LRCLIB under /lrc, Discogs under /dc, anything else at the root. Requests that a
// fake answers get limits that only end a hang (test_support/patience.h); only the stalled
// fakes, whose point is the limit, get short ones so that they end quickly.
#pragma once

#include <chrono>
#include <string>

#include "common/http/client.h"
#include "online_metadata/service_reply.h"
#include "platform/service_endpoints.h"
#include "test_support/fake_service.h"
#include "test_support/patience.h"

namespace vedided::online_metadata::testing {

inline http::ClientOptions limits_of(std::chrono::milliseconds limit) {
  http::ClientOptions options;
  options.request_timeout = limit;
  options.connect_timeout = limit;
  options.user_agent = kMetadataUserAgent;
  return options;
}

// For a fake that answers (or a closed port, refused at once).
inline http::ClientOptions loopback_limits() { return limits_of(test_support::kPatience); }

// For a fake that stalls: the limit is what ends the request. A stall after a head needs the
// head to arrive within it.
inline http::ClientOptions stall_limits() { return limits_of(test_support::kStallLimit); }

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
