// search_online_metadata: asks iTunes, then MusicBrainz, on one client of this call, maps their
// hits to candidates, ranks them against the query and keeps the best 20. A service that fails is
// logged and contributes nothing, so only building the client can fail. Blocking: run it on the
// blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/http/client.h"
#include "common/result.h"
#include "online_metadata/metadata_ranking.h"
#include "online_metadata/records.h"
#include "platform/service_endpoints.h"

namespace vedided::online_metadata {

inline constexpr size_t kMaxMetadataCandidates = 20;

// Receives each log line without its line break.
using LogLine = std::function<void(const std::string& line)>;
// Writes "[在线元信息] " lines to stderr.
void log_to_stderr(const std::string& line);

// 30 s for the whole request, 15 s to connect, the metadata user agent.
http::ClientOptions metadata_search_client_options();

// The candidate of one iTunes hit or MusicBrainz recording; nothing for one without a title.
std::optional<OnlineMetadataResult> candidate_from_itunes(const nlohmann::json& hit);
std::optional<OnlineMetadataResult> candidate_from_musicbrainz(const nlohmann::json& recording);

// The first four bytes of a date, cut back to a character boundary.
std::string year_of(std::string_view date);

std::vector<OnlineMetadataResult> search_online_metadata_sources(
    http::Client& client, const host::ServiceEndpoints& endpoints, const MetadataQuery& query,
    const LogLine& log);

// The command's body: "创建 HTTP 客户端失败: {}" is its only failure.
Result<std::vector<OnlineMetadataResult>> search_online_metadata(
    const host::ServiceEndpoints& endpoints, const http::ClientOptions& options,
    const MetadataQuery& query, const LogLine& log = log_to_stderr);

}  // namespace vedided::online_metadata
