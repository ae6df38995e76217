// search_discogs: the best-matching Discogs release of a song as a short Chinese summary, from
// the database search and, when the hit names one, a second request for the release. Null when
// the search answers outside 2xx, lists no results, or no hit scores 30 or more. Its errors are
// the HTTP client's (or the JSON reader's) own description, with nothing added. Writes no log.
// Blocking: run it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/client.h"
#include "common/result.h"
#include "platform/service_endpoints.h"

namespace vedided::online_metadata {

inline constexpr const char* kDiscogsUserAgent = "Vedided/0.5.3";
// A hit below this score is not good enough.
inline constexpr int kDiscogsMinScore = 30;

// 10 s for the whole request, no connection limit of its own, the Discogs user agent.
http::ClientOptions discogs_client_options();

// 0, 5, 30, 35, 50 or 80: the hit's title containing the query title (50) or one of its adjacent
// character pairs (5), plus 30 when it contains the artist; all compared fully lower-cased. Pure.
int discogs_match_score(std::string_view title, const std::optional<std::string>& artist,
                        std::string_view hit_title);

// Sentences 专辑共N首曲目 and 表演者 of a release; empty when the release answers outside 2xx.
// Fails when no response arrives, the body cannot be read or is not JSON, or `url` is not an
// http or https address.
Result<std::string> fetch_discogs_release_details(http::Client& client, const std::string& url);

// The hit's sentences joined by "。", the release's details included when they can be had.
std::string summarize_discogs_release(const nlohmann::json& hit, http::Client& client);

Result<std::optional<std::string>> search_discogs(const host::ServiceEndpoints& endpoints,
                                                  const http::ClientOptions& options,
                                                  const std::string& title,
                                                  const std::optional<std::string>& artist);

}  // namespace vedided::online_metadata
