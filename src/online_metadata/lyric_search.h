// search_lyrics: NetEase Cloud Music first (one song search, then one lyric request per song
// until five candidates exist), LRCLIB second (only with fewer than five), on one client of this
// call; then repeats removed and, with a target duration, only the near candidates kept, nearest
// first. Writes "[歌词搜索] " lines through the log sink. Blocking: run it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/http/client.h"
#include "common/result.h"
#include "online_metadata/records.h"
#include "platform/service_endpoints.h"

namespace vedided::online_metadata {

inline constexpr const char* kLyricUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// LRCLIB's name in log lines and in the recorded error.
inline constexpr const char* kLrclibLabel = "LRCLIB";

struct LyricQuery {
  std::string track_name;
  std::optional<std::string> artist_name;  // an empty text is an artist too
  std::optional<double> duration;          // seconds
};

// 30 s for the whole request, 15 s to connect, the browser-like user agent.
http::ClientOptions lyric_search_client_options();

// Fails with "所有歌词源均失败: {first source's error}" when no candidate came and a source
// failed, "未找到歌词" when both answered with nothing. An empty list (all too far from the
// target duration) is a success.
Result<std::vector<LyricCandidate>> search_lyrics_sources(http::Client& client,
                                                          const host::ServiceEndpoints& endpoints,
                                                          const LyricQuery& query);

// The command's body: builds the client ("创建 HTTP 客户端失败: {}") and searches.
Result<std::vector<LyricCandidate>> search_lyrics(const host::ServiceEndpoints& endpoints,
                                                  const http::ClientOptions& options,
                                                  const LyricQuery& query);

}  // namespace vedided::online_metadata
