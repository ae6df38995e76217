/*
 * Queries two music catalogues over one HTTP client and maps their differing JSON onto one
 * candidate type. A Source row holds what differs between them, so ask and collect serve both.
 * Collect turns a service's failure into a log line, which lets the other service's hits through.
 * The merged list is then ranked against the query and cut to its maximum length.
 */
#include "online_metadata/metadata_search.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/http/url_encoding.h"
#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {
namespace {

constexpr const char* kLogPrefix = "[在线元信息] ";

// Puts a backslash before each double quote, so that a quote inside a title does not end the
// quoted phrase of the search expression: say "hi" becomes say \"hi\".
std::string musicbrainz_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since an empty one is found at
  // each position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The map function returns nothing for a hit that should be skipped; shape_error is the failure
// text for a reply without the expected list.
struct Source {
  const char* name;
  const char* list_key;
  const char* shape_error;
  std::optional<OnlineMetadataResult> (*map)(const nlohmann::json&);
};

constexpr Source kITunes{"iTunes", "results", "iTunes 返回格式错误", candidate_from_itunes};
constexpr Source kMusicBrainz{"MusicBrainz", "recordings", "MusicBrainz 返回格式错误",
                              candidate_from_musicbrainz};

// One service's part: the reply steps, then the mapping of its list in order.
Result<std::vector<OnlineMetadataResult>> ask(http::Client& client, const http::Request& request,
                                              const Source& source) {
  Result<nlohmann::json> reply = fetch_json(client, request);
  if (!reply) return std::move(reply).take_error();
  const nlohmann::json* list = member(*reply, source.list_key);
  // A missing list is a failure, while an empty one is a success with no candidates.
  if (list == nullptr || !list->is_array()) return Error{source.shape_error};
  std::vector<OnlineMetadataResult> out;
  for (const nlohmann::json& hit : *list) {
    if (auto candidate = source.map(hit)) out.push_back(std::move(*candidate));
  }
  return out;
}

// On failure the target list stays as it was, so hits gathered earlier survive.
void collect(http::Client& client, const http::Request& request, const Source& source,
             const LogLine& log, std::vector<OnlineMetadataResult>& into) {
  Result<std::vector<OnlineMetadataResult>> found = ask(client, request, source);
  if (!found) {
    log(std::string(kLogPrefix) + source.name + " 请求失败: " + found.error());
    return;
  }
  // Counts the mapped candidates, so hits skipped for lack of a title are not included, while
  // repeats still are.
  log(std::string(kLogPrefix) + source.name + " 找到 " + std::to_string(found->size()) + " 条结果");
  for (OnlineMetadataResult& c : *found) into.push_back(std::move(c));
}

}  // namespace

void log_to_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

http::ClientOptions metadata_search_client_options() {
  return metadata_client_options(std::chrono::seconds(30), std::chrono::seconds(15));
}

std::string year_of(std::string_view date) {
  if (date.size() <= 4) return std::string(date);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
  // at the start of one. "2019-05-01" is cut at the hyphen and gives "2019"; for two three-byte
  // characters the cut moves from 4 to 3 and keeps the first one whole.
  size_t cut = 4;
  while (cut > 0 && (static_cast<unsigned char>(date[cut]) & 0xC0) == 0x80) --cut;
  return std::string(date.substr(0, cut));
}

// The title is the one required value. A missing artist becomes an empty text, and the other
// missing values stay absent.
std::optional<OnlineMetadataResult> candidate_from_itunes(const nlohmann::json& hit) {
  std::optional<std::string> title = text_of(member(hit, "trackName"));
  if (!title || title->empty()) return std::nullopt;
  OnlineMetadataResult c;
  c.title = std::move(*title);
  c.artist = text_of(member(hit, "artistName")).value_or("");
  c.album = text_of(member(hit, "collectionName"));
  if (auto date = text_of(member(hit, "releaseDate"))) c.year = year_of(*date);
  c.genre = text_of(member(hit, "primaryGenreName"));
  if (auto n = non_negative_integer_of(member(hit, "trackNumber"))) {
    c.track_number = static_cast<uint32_t>(*n);
  }
  if (auto ms = non_negative_integer_of(member(hit, "trackTimeMillis"))) {
    c.duration = static_cast<double>(*ms) / 1000.0;
  }
  if (auto cover = text_of(member(hit, "artworkUrl100"))) {
    // The link carries its image size in its text, so rewriting that part asks for the larger
    // cover. A link without "100x100" is kept unchanged.
    replace_all(*cover, "100x100", "600x600");
    c.cover_url = std::move(*cover);
  }
  if (auto id = non_negative_integer_of(member(hit, "trackId"))) {
    // The prefix keeps the ids of the two services apart: track 42 becomes "itunes-42".
    c.source_id = "itunes-" + std::to_string(*id);
  }
  // metadata_match_score compares this exact text for its bonus, so the two must change together.
  c.source = "iTunes";
  return c;
}

std::optional<OnlineMetadataResult> candidate_from_musicbrainz(const nlohmann::json& recording) {
  std::optional<std::string> title = text_of(member(recording, "title"));
  if (!title || title->empty()) return std::nullopt;
  OnlineMetadataResult c;
  c.title = std::move(*title);
  // Just the first credit, the first release and the first track of its first medium are read, so
  // a recording found on several releases gives one candidate and not one for each release.
  const nlohmann::json* credit = first_element(&recording, "artist-credit");
  c.artist = text_of(member(credit, "name")).value_or("");
  c.artist_mbid = text_of(member(member(credit, "artist"), "id"));
  const nlohmann::json* release = first_element(&recording, "releases");
  c.album = text_of(member(release, "title"));
  if (auto date = text_of(member(release, "date"))) c.year = year_of(*date);
  c.country = text_of(member(release, "country"));
  const nlohmann::json* track = first_element(first_element(release, "media"), "track");
  if (auto n = non_negative_integer_of(member(track, "number"))) {
    c.track_number = static_cast<uint32_t>(*n);
  }
  const nlohmann::json* length = member(recording, "length");
  // Milliseconds to seconds, 254000 becoming 254. Any JSON number is taken here, fractions
  // included.
  if (length != nullptr && length->is_number()) c.duration = length->get<double>() / 1000.0;
  if (auto id = text_of(member(recording, "id"))) c.source_id = "mb-" + *id;
  // No cover link is set in this mapping, so an iTunes hit with a cover ranks 15 points ahead when
  // all else is equal.
  c.source = "MusicBrainz";
  return c;
}

std::vector<OnlineMetadataResult> search_online_metadata_sources(
    http::Client& client, const host::ServiceEndpoints& endpoints, const MetadataQuery& query,
    const LogLine& log) {
  log(std::string(kLogPrefix) + "搜索: " + query.title + " - " + debug_form(query.artist));
  std::vector<OnlineMetadataResult> candidates;

  std::string term = query.artist ? *query.artist + " " + query.title : query.title;
  http::Request itunes;
  itunes.url =
      endpoints.itunes_url + "/search?term=" + http::percent_encode(term) + "&entity=song&limit=15";
  collect(client, itunes, kITunes, log, candidates);

  // The quotes make title and artist phrases, as in recording:"A" AND artist:"B". Escaping belongs
  // to the search expression and percent encoding to the URL, so the escaping has to be done
  // first.
  std::string recording = "recording:\"" + musicbrainz_escape(query.title) + "\"";
  if (query.artist) recording += " AND artist:\"" + musicbrainz_escape(*query.artist) + "\"";
  http::Request musicbrainz;
  musicbrainz.url = endpoints.musicbrainz_url +
                    "/ws/2/recording?query=" + http::percent_encode(recording) +
                    "&fmt=json&limit=10";
  // MusicBrainz expects clients to identify themselves, so this request names its user agent
  // itself, whatever options the client was built with.
  musicbrainz.headers.push_back({"User-Agent", kMetadataUserAgent});
  collect(client, musicbrainz, kMusicBrainz, log, candidates);

  if (candidates.empty()) return candidates;
  rank_metadata_candidates(candidates, query);
  // The cut must follow the ranking, or good hits at the end of the list would be lost. The
  // requests ask for up to 15 and 10 hits, so the merged list can exceed the maximum of 20.
  if (candidates.size() > kMaxMetadataCandidates) candidates.resize(kMaxMetadataCandidates);
  return candidates;
}

Result<std::vector<OnlineMetadataResult>> search_online_metadata(
    const host::ServiceEndpoints& endpoints, const http::ClientOptions& options,
    const MetadataQuery& query, const LogLine& log) {
  Result<http::Client> client = make_client(options);
  if (!client) return std::move(client).take_error();
  return search_online_metadata_sources(*client, endpoints, query, log);
}

}  // namespace vedided::online_metadata
