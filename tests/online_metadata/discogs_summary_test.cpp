/*
 * Checks the Discogs search that picks the best release for a song and sums it up in one Chinese
 * text. A search returns up to five hits, each title is scored, and the best hit scoring at least
 * 30 is described from its own fields. Its resource_url is then fetched for the track count and
 * the performers. A failure of that second request costs just those two sentences, whereas a
 * failed search ends in null or an error. The fixture serves both addresses from one fake, with
 * bodies and statuses the tests change between calls.
 */
#include "online_metadata/discogs_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "online_fixture.h"

namespace vedided::online_metadata {
namespace {

using nlohmann::json;
using namespace testing;

// The title contained in the hit is worth 50 and the artist 30. If the title is not contained, one
// shared pair of neighbouring characters is worth 5, however many pairs match. "Mira Sol - Blue
// Harbour" has the artist and a pair but not "blue harbor", so it scores 30 + 5 = 35.
TEST(DiscogsScore, Table) {
  const std::optional<std::string> mira = std::string("Mira Sol");
  struct Case {
    const char* title;
    std::optional<std::string> artist;
    const char* hit;
    int score;
  } cases[] = {
      {"Blue Harbor", mira, "Mira Sol - Blue Harbor", 80},
      {"Blue Harbor", mira, "BLUE HARBOR (Live)", 50},
      {"Blue Harbor", mira, "Mira Sol - Greatest", 30},
      {"Blue Harbor", mira, "Blue Harbour", 5},  // the pair "bl" occurs
      {"Blue Harbor", mira, "Mira Sol - Blue Harbour", 35},
      {"Blue Harbor", mira, "Zzz", 0},
      {"Blue Harbor", std::nullopt, "Mira Sol - Blue Harbor", 50},
      {"B", std::nullopt, "xbx", 50},  // one character: contained or nothing
      {"B", std::nullopt, "xyz", 0},
      {"晴天", std::nullopt, "晴朗天空", 0},  // no pair: 晴天 is one pair, not found
      {"晴天下", std::nullopt, "天下", 5},
      {"ΣΟΦΙΑ", std::nullopt, "σοφια", 50},  // full Unicode lower-casing
      {"ЛЮБОВЬ", std::nullopt, "моя любовь", 50},
      {"ΟΔΟΣ", std::nullopt, "οδος", 50},  // final sigma
      {"", std::nullopt, "anything", 50},
      {"Blue Harbor", std::string(""), "Zzz", 30},  // an empty artist is in every title
      {"Blue Harbor", std::string("Zzz"), "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(discogs_match_score(c.title, c.artist, c.hit), c.score) << c.title << " / " << c.hit;
  }
}

TEST(DiscogsClient, Options) {
  http::ClientOptions o = discogs_client_options();
  EXPECT_EQ(o.request_timeout, std::chrono::milliseconds(10000));
  // No separate limit applies to connecting, so the ten seconds cover the request as a whole.
  EXPECT_FALSE(o.connect_timeout);
  EXPECT_EQ(o.user_agent, kDiscogsUserAgent);
}

// Discogs's search and releases on one fake.
class DiscogsAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = fake_.server();
    // The handlers capture this and read the members when a request arrives, so a test may set
    // bodies and statuses after SetUp.
    s.Get("/dc/database/search", [this](const httplib::Request&, httplib::Response& res) {
      reply_json(res, search_body_, search_status_);
    });
    s.Get(R"(/dc/releases/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
      reply_json(res, release_body_, release_status_);
    });
    endpoints_ = endpoints_at(fake_.start());
    // The release address comes out of the search reply and must be absolute, so it is built from
    // the fake's real address.
    release_url_ = fake_.url() + "/dc/releases/7";
  }

  // Starts from the short limits for loopback tests but sends the production user agent. The time
  // limit can be raised for a test that moves a large body.
  Result<std::optional<std::string>> search(
      const std::string& title, std::optional<std::string> artist,
      std::optional<std::chrono::milliseconds> request_timeout =
          loopback_limits().request_timeout) {
    http::ClientOptions options = loopback_limits();
    options.user_agent = kDiscogsUserAgent;
    options.request_timeout = request_timeout;
    return search_discogs(endpoints_, options, title, artist);
  }
  // The reply of a search whose one hit is `hit`.
  std::optional<std::string> summary_of(json hit, const std::string& title = "Blue Harbor") {
    // The hit's title must score at least 30 against the searched title, or the result is null and
    // no release is fetched.
    search_body_ = json{{"results", {std::move(hit)}}}.dump();
    auto reply = search(title, std::nullopt);
    EXPECT_TRUE(reply.ok()) << reply.error();
    // EXPECT_TRUE does not stop the function, so an error has to be turned into an empty optional
    // before it is read.
    return reply.ok() ? *reply : std::nullopt;
  }
  // Counts from the start of the test, not from the last call, so later checks compare against the
  // running total.
  size_t release_requests() {
    size_t n = 0;
    for (const auto& r : fake_.requests()) n += r.path.rfind("/dc/releases/", 0) == 0 ? 1 : 0;
    return n;
  }

  test_support::FakeService fake_;
  host::ServiceEndpoints endpoints_;
  std::string release_url_;
  std::string search_body_ = R"({"results":[]})";
  int search_status_ = 200;
  std::string release_body_ = "{}";
  int release_status_ = 200;
};

TEST_F(DiscogsAgainstFake, SearchQueryBytesAndUserAgent) {
  ASSERT_TRUE(search("Blue Harbor", std::string("Mira Sol")).ok());
  ASSERT_TRUE(search("晴天~", std::nullopt).ok());
  ASSERT_TRUE(search("Blue Harbor", std::string("")).ok());
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Artist and title are joined by a space, artist first. An empty artist still brings its space,
  // which shows as the leading %20 in the third query, while an absent one adds nothing.
  EXPECT_EQ(requests[0].query, "q=Mira%20Sol%20Blue%20Harbor&type=release&per_page=5");
  EXPECT_EQ(requests[1].query, "q=%E6%99%B4%E5%A4%A9~&type=release&per_page=5");
  EXPECT_EQ(requests[2].query, "q=%20Blue%20Harbor&type=release&per_page=5");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/dc/database/search");
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), kDiscogsUserAgent);
    EXPECT_EQ(r.header_count("Authorization"), 0u);
    EXPECT_EQ(r.header_count("Referer"), 0u);
  }
}

TEST_F(DiscogsAgainstFake, FullSummaryInTheFixedOrder) {
  // The track count is the plain length of the array, whatever its entries are: five mixed values
  // and seven empty objects make 12. Performers are stricter, and just objects with a text name
  // are listed.
  release_body_ = R"({"tracklist":[{"title":"a"},2,null,"x",[],{},{},{},{},{},{},{}],
                      "artists":[{"name":"Mira Sol"},{"id":3},"Band",{"name":7},{"name":"Kai"}]})";
  auto summary = summary_of({{"title", "Mira Sol - Blue Harbor"},
                             {"genre", {"Rock", 7, "Pop"}},
                             {"style", {"Indie"}},
                             {"year", "2019"},
                             {"country", "Japan"},
                             {"label", {"L1", "L2"}},
                             {"format", {"CD", nullptr, "Album"}},
                             {"resource_url", release_url_}});
  // Sentences are joined by "。" with none at the end, and values inside one by "、". Entries that
  // are no text, like the 7 and the null, are skipped.
  EXPECT_EQ(summary,
            "歌曲: Mira Sol - Blue Harbor。风格: Rock、Pop。融合元素: Indie。发行年份: 2019。"
            "发行地区: Japan。唱片公司: L1、L2。发行格式: CD、Album。专辑共12首曲目。"
            "表演者: Mira Sol、Kai");
  auto requests = fake_.requests();
  // One search and one release request: details are fetched for the chosen hit alone.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/dc/releases/7");
  EXPECT_EQ(requests[1].header("User-Agent"), kDiscogsUserAgent);
}

TEST_F(DiscogsAgainstFake, SentencesLeftOut) {
  // A sentence is left out when its field has the wrong type or no text entry remains. An empty
  // string still counts as an entry, so the label list [""] gives a sentence with nothing after
  // the colon.
  struct Case {
    const char* name;
    json hit;
    std::string release;
    std::string summary;
  } cases[] = {
      {"YearNumber", {{"title", "Blue Harbor"}, {"year", 2019}}, "{}", "歌曲: Blue Harbor"},
      {"GenreEmpty",
       {{"title", "Blue Harbor"}, {"genre", json::array()}},
       "{}",
       "歌曲: Blue Harbor"},
      {"GenreNumbers",
       {{"title", "Blue Harbor"}, {"genre", {1, 2}}, {"country", "UK"}},
       "{}",
       "歌曲: Blue Harbor。发行地区: UK"},
      {"StyleNotArray", {{"title", "Blue Harbor"}, {"style", "Indie"}}, "{}", "歌曲: Blue Harbor"},
      {"EmptyStringsCount",
       {{"title", "Blue Harbor"}, {"label", {""}}},
       "{}",
       "歌曲: Blue Harbor。唱片公司: "},
      {"TracklistEmpty",
       {{"title", "Blue Harbor"}},
       R"({"tracklist":[],"artists":[]})",
       "歌曲: Blue Harbor"},
      {"ArtistsWithoutNames",
       {{"title", "Blue Harbor"}},
       R"({"artists":[{"id":1},5]})",
       "歌曲: Blue Harbor"},
      {"OnlyArtists",
       {{"title", "Blue Harbor"}},
       R"({"artists":[{"name":"A"}]})",
       "歌曲: Blue Harbor。表演者: A"},
  };
  // Taken by reference without const because the fake's address, known only at run time, is added
  // to each hit here.
  for (Case& c : cases) {
    release_body_ = c.release;
    c.hit["resource_url"] = release_url_;
    EXPECT_EQ(summary_of(c.hit), c.summary) << c.name;
  }
}

TEST_F(DiscogsAgainstFake, FailedReleaseDetailsAreDropped) {
  // The year comes from the search hit, so it has to survive each failure of the release request
  // below.
  json hit = {{"title", "Blue Harbor"}, {"year", "2001"}, {"resource_url", release_url_}};
  release_status_ = 404;
  EXPECT_EQ(summary_of(hit), "歌曲: Blue Harbor。发行年份: 2001");
  release_status_ = 200;
  release_body_ = "<html>";
  EXPECT_EQ(summary_of(hit), "歌曲: Blue Harbor。发行年份: 2001");
  // One request for the 404 and one for the unreadable body. The total stays at two to the end,
  // which shows that the addresses below are not requested from the fake.
  EXPECT_EQ(release_requests(), 2u);

  // Addresses that are not http or https are never fetched.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/r", "/dc/releases/7", ""}) {
    hit["resource_url"] = url;
    EXPECT_EQ(summary_of(hit), "歌曲: Blue Harbor。发行年份: 2001") << url;
  }
  // A number in place of an address and a missing address are treated like one that cannot be
  // fetched.
  hit["resource_url"] = 5;
  EXPECT_EQ(summary_of(hit), "歌曲: Blue Harbor。发行年份: 2001");
  hit.erase("resource_url");
  EXPECT_EQ(summary_of(hit), "歌曲: Blue Harbor。发行年份: 2001");
  EXPECT_EQ(release_requests(), 2u);
}

TEST_F(DiscogsAgainstFake, ChoosingTheHit) {
  // "Blue Harbour" scores 5, A and B score 50 each, and the first of equals wins. The entry with a
  // number for its title must not upset the choice.
  search_body_ = R"({"results":[{"title":"Blue Harbour"},{"title":"Blue Harbor A"},
                                 {"title":"Blue Harbor B"},{"title":7}]})";
  EXPECT_EQ(search("Blue Harbor", std::nullopt).value(), "歌曲: Blue Harbor A");  // tie: earlier

  // The order of the hits yields to the score: 35 for the first, 80 for the second.
  search_body_ = R"({"results":[{"title":"Mira Sol - Blue Harbour","resource_url":"x"},
                                 {"title":"Mira Sol - Blue Harbor"}]})";
  EXPECT_EQ(search("Blue Harbor", std::string("Mira Sol")).value(), "歌曲: Mira Sol - Blue Harbor");

  // Below 30, an empty list, no list: null and no release request.
  for (const char* body :
       {R"({"results":[{"title":"Blue Harbour","resource_url":"http://x/"}]})", R"({"results":[]})",
        R"({"pagination":{}})", R"({"results":{}})", "[]"}) {
    search_body_ = body;
    auto reply = search("Blue Harbor", std::nullopt);
    ASSERT_TRUE(reply.ok()) << body;
    EXPECT_FALSE(*reply) << body;
  }
  EXPECT_EQ(release_requests(), 0u);
}

TEST_F(DiscogsAgainstFake, EmptyQueryTitleMayGiveAnEmptySummary) {
  // The hit has no title, yet an empty search title is contained in any text and scores 50, which
  // passes the limit of 30. With no field to describe, the summary is an empty string, which is
  // not the same as null.
  search_body_ = R"({"results":[{"id":1}]})";
  EXPECT_EQ(search("", std::nullopt).value(), "");
}

TEST_F(DiscogsAgainstFake, StatusAndBodyFailures) {
  // An error status from the search counts as nothing found, not as a failure, so the result is ok
  // and holds null.
  for (int status : {429, 500, 404}) {
    search_status_ = status;
    auto reply = search("Blue Harbor", std::nullopt);
    ASSERT_TRUE(reply.ok()) << status;
    EXPECT_FALSE(*reply) << status;
  }
  search_status_ = 200;
  // With status 200 a body that is no JSON is an error, unlike the statuses above.
  search_body_ = "<html><body>busy</body></html>";
  auto html = search("Blue Harbor", std::nullopt);
  ASSERT_FALSE(html.ok());
  EXPECT_FALSE(html.error().empty());
  EXPECT_EQ(html.error().find("解析失败"), std::string::npos);  // no prefix of our own

  // Room for the 16 MiB to arrive on a loaded machine: the cap, not the time limit, must end it.
  search_body_ = std::string(http::kDefaultMaxBodyBytes + 1, ' ');
  auto huge = search("Blue Harbor", std::nullopt, std::chrono::seconds(30));
  ASSERT_FALSE(huge.ok());
  // The body is one byte over the limit of 16 MiB, which is 16 * 1024 * 1024 = 16777216 bytes.
  EXPECT_EQ(huge.error(), "too large: the body is larger than 16777216 bytes");
}

TEST(Discogs, UnreachableIsTheClientsOwnDescription) {
  auto reply = search_discogs(endpoints_at(closed_url()), loopback_limits(), "T", std::nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(reply.error().empty());
  // The other lookups put "网络错误" before such a failure. This one passes the HTTP client's text on
  // unchanged.
  EXPECT_EQ(reply.error().find("网络错误"), std::string::npos) << reply.error();
}

TEST(Discogs, StalledBodyIsAnError) {
  // Five of the promised hundred bytes arrive, so the request can end only through the time limit.
  // The cut-off text must not be taken for a reply without results, which would give null.
  test_support::RawResponder stalled("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"res");
  host::ServiceEndpoints e;
  e.discogs_url = stalled.url();
  auto reply = search_discogs(e, stall_limits(), "T", std::nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(reply.error().empty());
}

}  // namespace
}  // namespace vedided::online_metadata
