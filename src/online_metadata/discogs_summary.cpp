/*
 * Searches Discogs for a song, picks the best-scoring hit and writes a short Chinese summary of
 * it. The search reply is parsed, each hit's title is scored against the query, and the winner's
 * fields become sentences; if it names a release address, a second request over the same client
 * adds track count and performers. A failed search is an error, but a failed second request only
 * leaves those details out.
 */
#include "online_metadata/discogs_summary.h"

#include <strings.h>
#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/http/url_encoding.h"
#include "common/json/json.h"
#include "common/text.h"
#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {
namespace {

constexpr std::string_view kSentenceBreak = "。";
constexpr std::string_view kListBreak = "、";

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

bool is_web_address(std::string_view url) {
  auto has_scheme = [url](std::string_view scheme) {
    return url.size() > scheme.size() &&
           ::strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
  };
  return has_scheme("http://") || has_scheme("https://");
}

// The reply of one GET as JSON, or nothing for a status outside 2xx (its body unread).
Result<std::optional<nlohmann::json>> fetch_discogs_json(http::Client& client,
                                                         const std::string& url) {
  http::Request request;
  request.url = url;
  Result<http::Response> response = client.send(request);
  if (!response) return std::move(response).take_error();
  // A success with nothing inside, so callers can tell a refused request (`!*reply`) from one that
  // failed (`!reply`).
  if (!response->success()) return std::optional<nlohmann::json>();
  // Tested before body_error, so the too-large cause wins when both are set.
  if (response->body_over_cap) return Error{http::too_large_cause(*response)};
  if (response->body_error) return Error{*response->body_error};
  Result<nlohmann::json> parsed = json::read_text<nlohmann::json>(response->body);
  if (!parsed) return std::move(parsed).take_error();
  return std::optional<nlohmann::json>(std::move(*parsed));
}

// True when `text` holds the two code points starting at some position of `query`.
bool shares_a_pair(const std::string& query, const std::string& text) {
  // `first` and `second` are the byte offsets of two neighbouring code points, and `end` is where
  // the second stops. For "夜曲x" the pairs are bytes 0 to 6 (夜曲) and 3 to 7 (曲x). Stepping by code
  // point keeps a match from starting inside a character. A query of one character has no pair and
  // gives false.
  size_t first = 0;
  size_t second = 0;
  text::decode_utf8(query, second);
  while (second < query.size()) {
    size_t end = second;
    text::decode_utf8(query, end);
    if (text.find(std::string_view(query).substr(first, end - first)) != std::string::npos) {
      return true;
    }
    first = second;
    second = end;
  }
  return false;
}

}  // namespace

http::ClientOptions discogs_client_options() {
  http::ClientOptions options;
  options.request_timeout = std::chrono::seconds(10);
  options.user_agent = kDiscogsUserAgent;
  return options;
}

int discogs_match_score(std::string_view title, const std::optional<std::string>& artist,
                        std::string_view hit_title) {
  std::string query = text::to_lower(title);
  std::string hit = text::to_lower(hit_title);
  int score = 0;
  // The pair test runs only when the whole title is not found, so 50 and 5 never add up. For title
  // "Blue Sky" and artist "Ann", the hit "Ann - Blue Sky" scores 50 + 30 = 80, and "Ann - Skyline"
  // 5 + 30 = 35 through the shared "sk".
  if (hit.find(query) != std::string::npos) {
    score = 50;
  } else if (shares_a_pair(query, hit)) {
    score = 5;
  }
  if (artist && hit.find(text::to_lower(*artist)) != std::string::npos) score += 30;
  return score;
}

Result<std::string> fetch_discogs_release_details(http::Client& client, const std::string& url) {
  // The address comes out of a Discogs reply, so its scheme is checked before any request is made.
  if (!is_web_address(url)) return Error{"not an http or https address: " + url};
  Result<std::optional<nlohmann::json>> release = fetch_discogs_json(client, url);
  if (!release) return std::move(release).take_error();
  if (!*release) return std::string();
  std::vector<std::string> sentences;
  const nlohmann::json* tracklist = member(**release, "tracklist");
  if (tracklist != nullptr && tracklist->is_array() && !tracklist->empty()) {
    sentences.push_back("专辑共" + std::to_string(tracklist->size()) + "首曲目");
  }
  const nlohmann::json* artists = member(**release, "artists");
  if (artists != nullptr && artists->is_array()) {
    std::vector<std::string> names;
    for (const nlohmann::json& a : *artists) {
      // Entries without a text name are skipped; if none has one, the performers sentence is left
      // out.
      if (auto name = text_of(member(a, "name"))) names.push_back(std::move(*name));
    }
    if (!names.empty()) sentences.push_back("表演者: " + joined(names, kListBreak));
  }
  // Twelve tracks by A and B give "专辑共12首曲目。表演者: A、B", with no closing "。".
  return joined(sentences, kSentenceBreak);
}

std::string summarize_discogs_release(const nlohmann::json& hit, http::Client& client) {
  std::vector<std::string> sentences;
  if (auto title = text_of(member(hit, "title"))) sentences.push_back("歌曲: " + *title);
  struct ListRow {
    const char* key;
    const char* lead;
  };
  // Adds a sentence only when the key yields some text, so a missing list leaves no bare lead
  // behind. The calls below fix the order of the sentences.
  auto list_sentence = [&](const ListRow& row) {
    if (auto items = joined_texts(member(hit, row.key), kListBreak)) {
      sentences.push_back(row.lead + *items);
    }
  };
  list_sentence({"genre", "风格: "});
  list_sentence({"style", "融合元素: "});
  if (auto year = text_of(member(hit, "year"))) sentences.push_back("发行年份: " + *year);
  if (auto country = text_of(member(hit, "country"))) sentences.push_back("发行地区: " + *country);
  list_sentence({"label", "唱片公司: "});
  list_sentence({"format", "发行格式: "});
  if (auto url = text_of(member(hit, "resource_url"))) {
    Result<std::string> details = fetch_discogs_release_details(client, *url);
    // An error here is dropped on purpose of the result: the sentences from the hit itself still
    // stand.
    if (details && !details->empty()) sentences.push_back(std::move(*details));
  }
  return joined(sentences, kSentenceBreak);
}

Result<std::optional<std::string>> search_discogs(const host::ServiceEndpoints& endpoints,
                                                  const http::ClientOptions& options,
                                                  const std::string& title,
                                                  const std::optional<std::string>& artist) {
  Result<http::Client> client = http::Client::create(options);
  if (!client) return std::move(client).take_error();
  std::string query = artist ? *artist + " " + title : title;
  Result<std::optional<nlohmann::json>> reply = fetch_discogs_json(
      *client, endpoints.discogs_url + "/database/search?q=" + http::percent_encode(query) +
                   "&type=release&per_page=5");
  if (!reply) return std::move(reply).take_error();
  if (!*reply) return std::optional<std::string>();
  const nlohmann::json* results = member(**reply, "results");
  if (results == nullptr || !results->is_array()) return std::optional<std::string>();

  // Points into `reply`, which therefore has to live until the summary is made.
  const nlohmann::json* best = nullptr;
  int best_score = 0;
  for (const nlohmann::json& hit : *results) {
    // A hit without a text title is scored as an empty one.
    int score = discogs_match_score(title, artist, text_of(member(hit, "title")).value_or(""));
    // Strictly greater, so the earliest of equal hits wins: scores 50, 80, 80 pick the second. A
    // hit scoring 0 is never picked.
    if (score > best_score) {
      best = &hit;
      best_score = score;
    }
  }
  // A shared pair alone (5) falls short, while the artist alone (30) is just enough.
  if (best == nullptr || best_score < kDiscogsMinScore) return std::optional<std::string>();
  return std::optional<std::string>(summarize_discogs_release(*best, *client));
}

}  // namespace vedided::online_metadata
