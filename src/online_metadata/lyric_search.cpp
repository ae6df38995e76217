/*
 * Asks two lyric services in turn over one HTTP client and merges their answers into one list.
 * Each source function gives candidates or an error, and take_outcome turns that into a log line,
 * appended candidates and at most one remembered error. The second source is asked when the first
 * leaves too few candidates. The remembered error reaches the caller if the merged list is empty;
 * otherwise repeats are removed and the duration filter runs last.
 */
#include "online_metadata/lyric_search.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "common/http/url_encoding.h"
#include "common/json/json.h"
#include "common/log.h"
#include "online_metadata/lrc_text.h"
#include "online_metadata/lyric_candidates.h"
#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {
namespace {

constexpr std::string_view kLogPrefix = "[歌词搜索] ";

// How log lines name a source: the Chinese name runs into the words around it, the Latin label
// stands between blanks.
struct Source {
  std::string_view name;
  std::string_view gap;
  // The gap goes on both sides of the name, so the same message reads "尝试网易云音乐搜索: " for one source
  // and "尝试 LRCLIB 搜索: " for the other.
  std::string spaced() const { return std::string(gap) + std::string(name) + std::string(gap); }
  std::string leading() const { return std::string(name) + std::string(gap); }
};
constexpr Source kNetease{"网易云音乐", ""};
constexpr Source kLrclib{kLrclibLabel, " "};
// Used twice: it ends the NetEase lyric requests early, and it decides whether LRCLIB is asked at
// all.
constexpr size_t kEnoughCandidates = 5;
// The song search asks for this many; a reply listing more does not get more lyric requests.
constexpr size_t kNeteaseSongLimit = 10;

// Progress, hits and failures all go through the same error_line sink; the prefix is added here,
// so callers pass the bare text.
void log_line(std::string_view text) {
  log::error_line(std::string(kLogPrefix) + std::string(text));
}

// Scheme and authority of a base URL ("https://host:port"), nothing after the host.
std::string origin_of(std::string_view base) {
  size_t scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(base);
  return std::string(base.substr(0, base.find('/', scheme_end + 3)));
}

// The lyric reply of one song as JSON whatever its status; nothing when no reply arrives or its
// body is not JSON.
std::optional<nlohmann::json> fetch_netease_lyric(http::Client& client,
                                                  const std::string& netease_url,
                                                  const std::string& referer, int64_t song_id) {
  http::Request request;
  request.url = netease_url + "/api/song/lyric?id=" + std::to_string(song_id) + "&lv=1&tv=-1";
  request.headers.push_back({"Referer", referer});
  request.body_for_any_status = true;
  Result<http::Response> response = client.send(request);
  // A response can be present and still carry a body error, so both are tested before the body is
  // parsed.
  if (!response || response->body_error) return std::nullopt;
  Result<nlohmann::json> parsed = json::read_text<nlohmann::json>(response->body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Lenient where lyric_candidate_of is strict: a missing field becomes an empty text or zero and
// the song is still a candidate. The instrumental flag keeps its default of false.
LyricCandidate netease_candidate(const nlohmann::json& song, const nlohmann::json& lyric_reply) {
  LyricCandidate c;
  c.id = int64_of(member(song, "id")).value_or(0);
  c.name = text_of(member(song, "name")).value_or("");
  // The song has one title, which fills both names; track_name is the one that goes into the
  // repeat key.
  c.track_name = c.name;
  c.artist_name = text_of(member(first_element(&song, "artists"), "name")).value_or("");
  c.album_name = text_of(member(member(song, "album"), "name")).value_or("");
  // The reply gives milliseconds: 215500 becomes 215.5. Without a value the duration stays 0,
  // which the tolerance test drops for a target above 15 seconds.
  if (auto ms = int64_of(member(song, "duration"))) c.duration = static_cast<double>(*ms) / 1000.0;
  std::string lrc = text_of(member(member(lyric_reply, "lrc"), "lyric")).value_or("");
  // The plain text has to be made before the next line moves the LRC text away. It is set even
  // when empty, while synced_lyrics stays absent for an empty text.
  c.plain_lyrics = lrc_to_plain_text(lrc);
  if (!lrc.empty()) c.synced_lyrics = std::move(lrc);
  return c;
}

// Sends one song search, then the lyric requests one after another in the order of the reply. A
// failed search or a reply without a song array is an error; a failed lyric request just skips
// that song. An empty song array is a success with no candidates.
Result<std::vector<LyricCandidate>> netease_candidates(http::Client& client,
                                                       const std::string& netease_url,
                                                       const LyricQuery& query) {
  std::string referer = origin_of(netease_url);
  std::string text =
      query.artist_name ? query.track_name + " " + *query.artist_name : query.track_name;
  http::Request search;
  search.method = "POST";
  search.url = netease_url + "/api/search/get/web";
  search.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  search.headers.push_back({"Referer", referer});
  search.body = "s=" + http::form_encode(text) + "&type=1&limit=10&offset=0";
  Result<nlohmann::json> reply = fetch_json(client, search);
  if (!reply) return std::move(reply).take_error();
  const nlohmann::json* songs = member(member(*reply, "result"), "songs");
  if (songs == nullptr || !songs->is_array()) return Error{"未找到歌曲"};

  std::vector<LyricCandidate> out;
  size_t tried = 0;
  for (const nlohmann::json& song : *songs) {
    // The first limit counts successes, the second attempts. If the first three songs give no
    // lyric reply, the loop goes on to the eighth to reach five candidates; if all requests fail,
    // it stops after ten.
    if (out.size() >= kEnoughCandidates || tried >= kNeteaseSongLimit) break;
    ++tried;
    int64_t id = int64_of(member(song, "id")).value_or(0);
    std::optional<nlohmann::json> lyric = fetch_netease_lyric(client, netease_url, referer, id);
    if (!lyric) continue;
    out.push_back(netease_candidate(song, *lyric));
  }
  return out;
}

Result<std::vector<LyricCandidate>> lrclib_candidates(http::Client& client,
                                                      const std::string& lrclib_url,
                                                      const LyricQuery& query) {
  http::Request search;
  search.url = lrclib_url + "/api/search?track_name=" + http::form_encode(query.track_name);
  if (query.artist_name) search.url += "&artist_name=" + http::form_encode(*query.artist_name);
  Result<nlohmann::json> reply = fetch_json(client, search);
  if (!reply) return std::move(reply).take_error();
  // Takes either a bare array of records or an object holding them under "results". An object
  // without that key gives an empty list, so it is logged as nothing found and not as a failure.
  if (reply->is_array()) return collect_lyric_candidates(*reply);
  const nlohmann::json* results = member(*reply, "results");
  return results == nullptr ? std::vector<LyricCandidate>{} : collect_lyric_candidates(*results);
}

// Logs one source's outcome, appends its candidates and records its failure when none is yet.
void take_outcome(const Source& source, Result<std::vector<LyricCandidate>> found,
                  std::vector<LyricCandidate>& into, std::string& recorded_error) {
  if (!found) {
    log_line(source.leading() + "请求失败: " + found.error());
    // The first failure is kept because the final message names one source; a later failure still
    // appears in the log.
    if (recorded_error.empty()) recorded_error = std::string(source.name) + ": " + found.error();
    return;
  }
  if (found->empty()) {
    log_line(source.leading() + "未找到结果");
    return;
  }
  log_line(source.leading() + "找到 " + std::to_string(found->size()) + " 条结果");
  for (LyricCandidate& c : *found) into.push_back(std::move(c));
}

}  // namespace

http::ClientOptions lyric_search_client_options() {
  http::ClientOptions options;
  options.request_timeout = std::chrono::seconds(30);
  options.connect_timeout = std::chrono::seconds(15);
  options.user_agent = kLyricUserAgent;
  return options;
}

Result<std::vector<LyricCandidate>> search_lyrics_sources(http::Client& client,
                                                          const host::ServiceEndpoints& endpoints,
                                                          const LyricQuery& query) {
  std::vector<LyricCandidate> candidates;
  std::string recorded_error;
  std::string searched = query.track_name + " - " + debug_form(query.artist_name);

  log_line("尝试" + kNetease.spaced() + "搜索: " + searched);
  take_outcome(kNetease, netease_candidates(client, endpoints.netease_url, query), candidates,
               recorded_error);

  // Counted before repeats are removed, so five NetEase candidates are enough even if some of them
  // share a key.
  if (candidates.size() < kEnoughCandidates) {
    log_line("尝试" + kLrclib.spaced() + "搜索: " + searched);
    take_outcome(kLrclib, lrclib_candidates(client, endpoints.lrclib_url, query), candidates,
                 recorded_error);
  }

  // One source's failure stays in the log when the other one delivered candidates. The test stands
  // before the duration filter, so a list emptied by that filter does not turn into an error.
  if (candidates.empty()) {
    if (!recorded_error.empty()) return Error{"所有歌词源均失败: " + recorded_error};
    return Error{"未找到歌词"};
  }
  // NetEase candidates stand first in the list and therefore win over LRCLIB ones with the same
  // key. Since this runs before the duration filter, a repeat is gone even if its duration would
  // have been the closer one.
  dedup_lyric_candidates(candidates);
  if (query.duration) keep_lyrics_near_duration(candidates, *query.duration);
  return candidates;
}

Result<std::vector<LyricCandidate>> search_lyrics(const host::ServiceEndpoints& endpoints,
                                                  const http::ClientOptions& options,
                                                  const LyricQuery& query) {
  Result<http::Client> client = make_client(options);
  if (!client) return std::move(client).take_error();
  return search_lyrics_sources(*client, endpoints, query);
}

}  // namespace vedided::online_metadata
