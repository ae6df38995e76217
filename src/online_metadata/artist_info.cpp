/*
 * Asks MusicBrainz about one artist and turns the type, gender and country codes of the reply into
 * Chinese labels. The search by name and the lookup by id build only their address; a shared
 * helper sends the request, finds the artist object in the reply and passes it on for labelling.
 * The label tables are constant, so calls share no changing state.
 */
#include "online_metadata/artist_info.h"

#include <chrono>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/http/url_encoding.h"
#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {
namespace {

struct Label {
  std::string_view value;
  std::string_view label;
};

constexpr Label kArtistTypes[] = {
    {"Person", "独唱"},  {"Group", "组合/乐队"},    {"Orchestra", "管弦乐团"},
    {"Choir", "合唱团"}, {"Character", "虚拟角色"},
};

constexpr Label kArtistGenders[] = {
    {"Male", "男"},
    {"Female", "女"},
    {"Other", "其他"},
    {"Not applicable", "不适用"},
};

// Codes are matched in upper case as listed: "JP" gives 日本, while "jp" comes back unchanged. XW
// and XE are MusicBrainz's own codes for worldwide and Europe, not ISO countries.
constexpr Label kCountries[] = {
    {"US", "美国"},   {"GB", "英国"},     {"JP", "日本"},   {"KR", "韩国"},   {"CN", "中国"},
    {"TW", "台湾"},   {"HK", "香港"},     {"DE", "德国"},   {"FR", "法国"},   {"AU", "澳大利亚"},
    {"CA", "加拿大"}, {"BR", "巴西"},     {"IT", "意大利"}, {"ES", "西班牙"}, {"SE", "瑞典"},
    {"NO", "挪威"},   {"DK", "丹麦"},     {"FI", "芬兰"},   {"NL", "荷兰"},   {"IE", "爱尔兰"},
    {"NZ", "新西兰"}, {"IN", "印度"},     {"RU", "俄罗斯"}, {"TH", "泰国"},   {"VN", "越南"},
    {"PH", "菲律宾"}, {"MY", "马来西亚"}, {"SG", "新加坡"}, {"ID", "印尼"},   {"AR", "阿根廷"},
    {"MX", "墨西哥"}, {"AT", "奥地利"},   {"BE", "比利时"}, {"CH", "瑞士"},   {"PT", "葡萄牙"},
    {"PL", "波兰"},   {"CZ", "捷克"},     {"HU", "匈牙利"}, {"TR", "土耳其"}, {"IL", "以色列"},
    {"ZA", "南非"},   {"NG", "尼日利亚"}, {"EG", "埃及"},   {"SA", "沙特"},   {"AE", "阿联酋"},
    {"XW", "全球"},   {"XE", "欧洲"},
};

// Scans the rows in order and returns a copy, so the result does not depend on the lifetime of
// `value`. A value with no row is returned as it came, which lets a new MusicBrainz term reach the
// page untranslated instead of vanishing.
std::string look_up(std::span<const Label> table, std::string_view value) {
  for (const Label& row : table) {
    if (row.value == value) return std::string(row.label);
  }
  return std::string(value);
}

// `first_of_search` tells the two reply shapes apart: a search wraps its hits in an "artists"
// array, while a lookup by id answers with the artist object itself.
Result<ArtistInfo> fetch_artist(const http::ClientOptions& options, const std::string& url,
                                bool first_of_search) {
  Result<http::Client> client = make_client(options);
  if (!client) return std::move(client).take_error();
  http::Request request;
  request.url = url;
  request.headers.push_back({"User-Agent", kMetadataUserAgent});
  Result<nlohmann::json> reply = fetch_json(*client, request);
  if (!reply) return std::move(reply).take_error();
  if (!first_of_search) return artist_info_of(*reply);
  // Points into `reply`, which must stay alive until artist_info_of has taken its texts.
  const nlohmann::json* artist = first_element(&*reply, "artists");
  // A search without a hit is a success with nothing filled in, not an error.
  return artist == nullptr ? ArtistInfo{} : artist_info_of(*artist);
}

}  // namespace

http::ClientOptions artist_lookup_client_options() {
  return metadata_client_options(std::chrono::seconds(15), std::chrono::seconds(10));
}

std::string map_artist_type(std::string_view value) { return look_up(kArtistTypes, value); }
std::string map_artist_gender(std::string_view value) { return look_up(kArtistGenders, value); }
std::string map_country_name(std::string_view code) { return look_up(kCountries, code); }

ArtistInfo artist_info_of(const nlohmann::json& artist) {
  ArtistInfo info;
  // Each field is set independently: type "Group" with no gender gives 组合/乐队 and leaves the gender
  // unset.
  if (auto type = text_of(member(artist, "type"))) info.artist_type = map_artist_type(*type);
  if (auto gender = text_of(member(artist, "gender"))) {
    info.artist_gender = map_artist_gender(*gender);
  }
  if (auto country = text_of(member(artist, "country"))) info.country = map_country_name(*country);
  return info;
}

// Asks for a single hit because fetch_artist reads no further than the first. The name is
// percent-encoded so that an & or # in it stays part of the query.
Result<ArtistInfo> search_artist_info_by_name(const host::ServiceEndpoints& endpoints,
                                              const http::ClientOptions& options,
                                              const std::string& artist_name) {
  // The quotes around the name go on the wire as %22; the colon stays as it is.
  return fetch_artist(options,
                      endpoints.musicbrainz_url + "/ws/2/artist?query=artist:%22" +
                          http::percent_encode(artist_name) + "%22&fmt=json&limit=1",
                      true);
}

Result<ArtistInfo> lookup_artist_metadata(const host::ServiceEndpoints& endpoints,
                                          const http::ClientOptions& options,
                                          const std::string& artist_mbid) {
  return fetch_artist(
      options,
      endpoints.musicbrainz_url + "/ws/2/artist/" + http::percent_encode(artist_mbid) + "?fmt=json",
      false);
}

}  // namespace vedided::online_metadata
