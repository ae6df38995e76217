/*
 * Checks how hits from iTunes and MusicBrainz become one common result type, and how the full
 * search behaves against a local HTTP fake. The mapping tests hand parsed JSON straight to the
 * mappers. The fixture's tests set a status and body for each service, then call `search`, which
 * asks iTunes first and MusicBrainz second and logs an opening line and one outcome line for each.
 * The combined list is ranked, freed of repeats and cut to 20. A service that fails shows up only
 * in the log, never as an error of the search.
 */
#include "online_metadata/metadata_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json.h"
#include "online_fixture.h"

namespace vedided::online_metadata {
namespace {

using nlohmann::json;
using namespace testing;

// Comparing the written text checks key names, key order and nulls in one step.
std::string json_of(const OnlineMetadataResult& r) { return vedided::json::write_text(r); }

// Title, artist and source are plain strings, so an unset one is written as "", while the unset
// optional fields are written as null.
TEST(MetadataResult, WritesFourteenKeysInOrder) {
  OnlineMetadataResult r;
  r.title = "晴天";
  r.duration = 180.0;
  r.track_number = 7;
  r.source = "iTunes";
  EXPECT_EQ(json_of(r),
            R"({"title":"晴天","artist":"","album":null,"year":null,"genre":null,"trackNumber":7,)"
            R"("duration":180.0,"coverUrl":null,"country":null,"artistType":null,)"
            R"("artistGender":null,"source":"iTunes","sourceId":null,"artistMbid":null})");
}

TEST(MetadataMapping, ITunesHitFields) {
  // The track number is 2^32 + 5 and comes out as 5, since only the low 32 bits are kept. The size
  // "100x100" occurs twice in the artwork address and both places are rewritten to 600x600.
  auto hit = json::parse(R"({"trackName":"T","artistName":"A","collectionName":"C",
      "releaseDate":"2003-07-31T07:00:00Z","primaryGenreName":"Pop","trackNumber":4294967301,
      "trackTimeMillis":269000,"artworkUrl100":"https://x/100x100/a100x100bb.jpg","trackId":42})");
  auto c = candidate_from_itunes(hit);
  ASSERT_TRUE(c);
  EXPECT_EQ(json_of(*c),
            R"({"title":"T","artist":"A","album":"C","year":"2003","genre":"Pop","trackNumber":5,)"
            R"("duration":269.0,"coverUrl":"https://x/600x600/a600x600bb.jpg","country":null,)"
            R"("artistType":null,"artistGender":null,"source":"iTunes","sourceId":"itunes-42",)"
            R"("artistMbid":null})");

  // An empty release date gives an empty year, not a missing one. A fractional track time and
  // negative numbers for the track and its id give no value, and artwork without the size marker
  // is passed on unchanged.
  auto odd = candidate_from_itunes(json::parse(
      R"({"trackName":"T","artistName":5,"releaseDate":"","trackTimeMillis":1.5,"trackId":-1,
          "artworkUrl100":"https://x/a.jpg","trackNumber":-2})"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->artist, "");
  EXPECT_EQ(odd->year, "");
  EXPECT_FALSE(odd->duration);
  EXPECT_FALSE(odd->source_id);
  EXPECT_FALSE(odd->track_number);
  EXPECT_EQ(odd->cover_url, "https://x/a.jpg");

  // Without a non-empty string title there is no candidate, and values that are not objects are
  // rejected without an error.
  for (const char* skipped :
       {R"({"trackName":""})", R"({"trackName":3})", R"({})", R"("hit")", R"([1])", "null"}) {
    EXPECT_FALSE(candidate_from_itunes(json::parse(skipped))) << skipped;
  }
}

TEST(MetadataMapping, MusicBrainzRecordingFields) {
  // Only the first credit and the first release are used, so "B" does not appear in the artist.
  // The date is shorter than four characters and is kept whole.
  auto rec = json::parse(R"({"id":"r1","title":"T","length":201500,
      "artist-credit":[{"name":"A","artist":{"id":"a1"}},{"name":"B"}],
      "releases":[{"title":"R","date":"199","country":"JP",
                   "media":[{"track":[{"number":3}]}]}]})");
  auto c = candidate_from_musicbrainz(rec);
  ASSERT_TRUE(c);
  EXPECT_EQ(json_of(*c),
            R"({"title":"T","artist":"A","album":"R","year":"199","genre":null,"trackNumber":3,)"
            R"("duration":201.5,"coverUrl":null,"country":"JP","artistType":null,)"
            R"("artistGender":null,"source":"MusicBrainz","sourceId":"mb-r1","artistMbid":"a1"})");

  // Unlike the iTunes track time, `length` may be fractional and even negative. A track number
  // given as text is not converted, so it stays unset.
  auto bare = candidate_from_musicbrainz(json::parse(
      R"({"title":"T","length":-1234.5,"artist-credit":[],"releases":[{"media":[{"track":[{"number":"3"}]}]}]})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->artist, "");
  EXPECT_FALSE(bare->artist_mbid);
  EXPECT_FALSE(bare->track_number);
  EXPECT_DOUBLE_EQ(*bare->duration, -1234.5 / 1000.0);
}

TEST(MetadataMapping, YearIsCutAtACharacterBoundary) {
  EXPECT_EQ(year_of("2003-01-01"), "2003");
  EXPECT_EQ(year_of("99"), "99");
  EXPECT_EQ(year_of("二零零三"), "二");  // 3-byte characters: the cut falls back to 3 bytes
  // "12" plus a 3-byte character makes 5 bytes, so the cut falls back to 2. In the next case 1 + 3
  // is exactly 4 and the character stays.
  EXPECT_EQ(year_of("12二零"), "12");
  EXPECT_EQ(year_of("1二零"), "1二");
  EXPECT_EQ(year_of("12é"), "12é");  // exactly four bytes
}

// iTunes and MusicBrainz on one fake; each test sets the two answers.
class SearchAgainstFake : public ::testing::Test {
 protected:
  // Bodies and statuses are looked up when a request comes in, so tests may set them at any point
  // before they search.
  void SetUp() override {
    fake_.server().Get("/it/search", [this](const httplib::Request&, httplib::Response& res) {
      reply_json(res, itunes_body_, itunes_status_);
    });
    fake_.server().Get("/mb/ws/2/recording",
                       [this](const httplib::Request&, httplib::Response& res) {
                         reply_json(res, mb_body_, mb_status_);
                       });
    endpoints_ = endpoints_at(fake_.start());
  }

  // Success is expected for every query, even when a service fails. EXPECT is used because ASSERT
  // returns without a value and does not compile in a function that returns one; the empty vector
  // keeps a failed result from being dereferenced.
  std::vector<OnlineMetadataResult> search(MetadataQuery query) {
    lines_.clear();
    auto found = search_online_metadata(endpoints_, loopback_limits(), query,
                                        [this](const std::string& l) { lines_.push_back(l); });
    EXPECT_TRUE(found.ok()) << found.error();
    return found.ok() ? *found : std::vector<OnlineMetadataResult>{};
  }

  test_support::FakeService fake_;
  host::ServiceEndpoints endpoints_;
  // Well-formed empty answers, so a test needs to set up only the service it is about.
  std::string itunes_body_ = R"({"results":[]})";
  int itunes_status_ = 200;
  std::string mb_body_ = R"({"recordings":[]})";
  int mb_status_ = 200;
  std::vector<std::string> lines_;
};

TEST_F(SearchAgainstFake, RequestsCarryTheEncodedSearchTexts) {
  // Each search makes two requests, iTunes at the even index and MusicBrainz at the odd one. The
  // duration appears in neither.
  search({"晴天 \"x\"\\", std::string("周杰伦"), 269.0});
  search({"T~", std::nullopt, std::nullopt});
  search({"T", std::string(""), std::nullopt});
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), kMetadataUserAgent);
  }
  EXPECT_EQ(requests[0].path, "/it/search");
  // The artist comes before the title, and a space is sent as %20, not as "+".
  EXPECT_EQ(requests[0].query,
            "term=%E5%91%A8%E6%9D%B0%E4%BC%A6%20%E6%99%B4%E5%A4%A9%20%22x%22%5C&entity=song&"
            "limit=15");
  EXPECT_EQ(requests[1].path, "/mb/ws/2/recording");
  // A quote inside the title gets a backslash before percent-encoding, hence %5C%22, so that it
  // does not end the quoted phrase.
  EXPECT_EQ(requests[1].query,
            "query=recording%3A%22%E6%99%B4%E5%A4%A9%20%5C%22x%5C%22%5C%22%20AND%20artist%3A%22"
            "%E5%91%A8%E6%9D%B0%E4%BC%A6%22&fmt=json&limit=10");
  EXPECT_EQ(requests[2].query, "term=T~&entity=song&limit=15");
  EXPECT_EQ(requests[3].query, "query=recording%3A%22T~%22&fmt=json&limit=10");
  // An empty artist is still joined to the title, which leaves the leading space; with no artist
  // the term is the title alone.
  EXPECT_EQ(requests[4].query, "term=%20T&entity=song&limit=15");
  EXPECT_EQ(requests[5].query,
            "query=recording%3A%22T%22%20AND%20artist%3A%22%22&fmt=json&limit=10");
}

TEST_F(SearchAgainstFake, LogLines) {
  // Four entries but only two usable ones: the empty title and the bare number are skipped, and
  // the logged count is of candidates, not of raw entries.
  itunes_body_ = R"({"results":[{"trackName":"A"},{"trackName":""},7,{"trackName":"B"}]})";
  mb_status_ = 503;
  // The line break in the artist is logged as an escape, so one search stays on one log line.
  search({"T", std::string("say \"hi\"\n"), std::nullopt});
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "[在线元信息] 搜索: T - Some(\"say \\\"hi\\\"\\n\")",
                        "[在线元信息] iTunes 找到 2 条结果",
                        "[在线元信息] MusicBrainz 请求失败: HTTP 503 Service Unavailable",
                    }));
  search({"T", std::nullopt, std::nullopt});
  EXPECT_EQ(lines_.front(), "[在线元信息] 搜索: T - None");
}

struct SourceFailure {
  const char* name;
  int status;
  std::string body;
  std::string line_start;  // of iTunes's failure line
  // A body of this many spaces instead, made when the case runs: a table value is copied many
  // times over when the program starts, once for every case it runs.
  size_t spaces = 0;
};

class ITunesFailures : public SearchAgainstFake,
                       public ::testing::WithParamInterface<SourceFailure> {};

TEST_P(ITunesFailures, OnlyMusicBrainzCandidatesRemain) {
  // The fixture's MusicBrainz status stays at 200, so a single good hit is enough to show that the
  // failure of iTunes does not stop the second service.
  itunes_status_ = GetParam().status;
  itunes_body_ = GetParam().spaces > 0 ? std::string(GetParam().spaces, ' ') : GetParam().body;
  mb_body_ = R"({"recordings":[{"id":"1","title":"T"}]})";
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source, "MusicBrainz");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[1].rfind("[在线元信息] iTunes 请求失败: " + GetParam().line_start, 0), 0u)
      << lines_[1];
  EXPECT_EQ(lines_[2], "[在线元信息] MusicBrainz 找到 1 条结果");
}

// The status rows carry valid JSON, so it is the status that fails them. The "TooLarge" body is
// one byte over the default limit. The last three rows are valid JSON without a `results` array,
// which is reported as a format error and not as an empty answer.
INSTANTIATE_TEST_SUITE_P(
    Table, ITunesFailures,
    ::testing::Values(
        SourceFailure{"NotFound", 404, "{}", "HTTP 404 Not Found"},
        SourceFailure{"TooMany", 429, "{}", "HTTP 429 Too Many Requests"},
        SourceFailure{"ServerError", 500, "{}", "HTTP 500 Internal Server Error"},
        SourceFailure{"Unknown", 599, "{}", "HTTP 599 <unknown status code>"},
        SourceFailure{"Html", 200, "<html></html>", "解析失败: "},
        SourceFailure{"TooLarge", 200, "", "网络错误: too large", http::kDefaultMaxBodyBytes + 1},
        SourceFailure{"NoResults", 200, R"({"resultCount":0})", "iTunes 返回格式错误"},
        SourceFailure{"ResultsObject", 200, R"({"results":{}})", "iTunes 返回格式错误"},
        SourceFailure{"TopArray", 200, "[]", "iTunes 返回格式错误"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchAgainstFake, RanksDeduplicatesAndCuts) {
  // 15 iTunes and 10 MusicBrainz hits, one MusicBrainz hit repeating an iTunes one in other case.
  json itunes = json::array();
  // The exact match sits at position 3, so finding it first in the result proves ranking and not
  // input order.
  for (int i = 0; i < 15; ++i) {
    itunes.push_back({{"trackName", i == 3 ? "T" : "T" + std::to_string(i)},
                      {"artistName", "A"},
                      {"collectionName", "C"}});
  }
  json mb = json::array();
  // Entry 0 is "t" by "a" on "c", the same as the iTunes hit "T", "A", "C" apart from case. The
  // others are named T101 to T109 so that they match nothing in the iTunes list.
  for (int i = 0; i < 10; ++i) {
    mb.push_back({{"title", i == 0 ? "t" : "T" + std::to_string(100 + i)},
                  {"artist-credit", {{{"name", "a"}}}},
                  {"releases", {{{"title", "c"}}}}});
  }
  itunes_body_ = json{{"results", itunes}}.dump();
  mb_body_ = json{{"recordings", mb}}.dump();
  auto found = search({"T", std::nullopt, std::nullopt});
  // 15 + 10 hits less one repeat make 24, and the list is cut to 20: the exact match, the 14 other
  // iTunes hits and the first five from MusicBrainz.
  ASSERT_EQ(found.size(), 20u);
  EXPECT_EQ(found[0].title, "T");  // the exact title first; its MusicBrainz twin dropped
  EXPECT_EQ(found[0].source, "iTunes");
  EXPECT_EQ(found[1].title, "T0");  // then the rest in list order: iTunes (55) before MB (50)
  EXPECT_EQ(found[14].title, "T14");
  EXPECT_EQ(found[15].title, "T101");
  EXPECT_EQ(found[19].title, "T105");
}

// Unlike the lyric search, which returns an error when both sources fail, this one succeeds with
// an empty list.
TEST(Search, BothServicesUnreachableGiveNothing) {
  std::vector<std::string> lines;
  auto found = search_online_metadata(endpoints_at(closed_url()), loopback_limits(),
                                      {"T", std::nullopt, std::nullopt},
                                      [&lines](const std::string& l) { lines.push_back(l); });
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("[在线元信息] iTunes 请求失败: 网络错误: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("[在线元信息] MusicBrainz 请求失败: 网络错误: ", 0), 0u) << lines[2];
}

TEST(Search, StalledServicesEndAtTheLimit) {
  // No head before the limit, and a head followed by a stalled body.
  test_support::RawResponder silent("");
  // The head promises 100 bytes but only five follow, so the response starts normally and then
  // never completes.
  test_support::RawResponder stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"res");
  host::ServiceEndpoints e;
  e.itunes_url = silent.url();
  e.musicbrainz_url = stalled.url();
  std::vector<std::string> lines;
  // `stall_limits` takes the place of the loopback limits, since both responders leave the client
  // waiting until a limit ends the request.
  auto found = search_online_metadata(e, stall_limits(), {"T", std::nullopt, std::nullopt},
                                      [&lines](const std::string& l) { lines.push_back(l); });
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].rfind("[在线元信息] iTunes 请求失败: 网络错误: ", 0), 0u) << lines[1];
  // The head did arrive here, so the cut-off body is reported as a parse failure, whereas the
  // silent service counts as a network error.
  EXPECT_EQ(lines[2].rfind("[在线元信息] MusicBrainz 请求失败: 解析失败: ", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace vedided::online_metadata
