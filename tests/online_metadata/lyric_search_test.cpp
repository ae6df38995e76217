/*
 * Runs the whole lyric search against a local HTTP fake that plays both NetEase and LRCLIB, and
 * checks the requests, the merged candidates, the log lines and the error texts. The search posts
 * a song query to NetEase, asks for the lyric of one song after another, and turns to LRCLIB
 * unless NetEase has already given five candidates. Repeats are then removed and, if the query has
 * a duration, distant candidates are filtered out. A test sets the reply members first, calls
 * `search`, and then reads the recorded requests and the captured log.
 */
#include "online_metadata/lyric_search.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "online_fixture.h"
#include "test_support/log_capture.h"

namespace vedided::online_metadata {
namespace {

using nlohmann::json;
using namespace testing;

// The default status lets a reply be declared without one; the aggregate form `{status, body}` is
// used wherever a test needs a failure.
struct Reply {
  int status = 200;
  std::string body;
};

// NetEase's song search and lyric requests and LRCLIB's search on one fake.
class LyricsAgainstFake : public ::testing::Test {
 protected:
  // The handlers read the fixture's members when a request arrives, not when they are registered,
  // so a test can change a reply between two searches. The endpoints can be built only after
  // `start` has returned the fake's address.
  void SetUp() override {
    auto& s = fake_.server();
    // The fake records requests before their bodies are read: the form body is kept here.
    s.Post("/ne/api/search/get/web", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's own threads, so the lock guards the recorded bodies against
      // overlapping requests.
      std::lock_guard<std::mutex> lock(mutex_);
      search_bodies_.push_back(req.body);
      reply_json(res, netease_.body, netease_.status);
    });
    s.Get("/ne/api/song/lyric", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Songs without a reply of their own get a valid one-line lyric, which becomes the plain
      // text "la". A test therefore lists only the songs that should behave differently.
      auto it = lyrics_.find(req.get_param_value("id"));
      Reply r =
          it != lyrics_.end() ? it->second : Reply{200, R"({"lrc":{"lyric":"[00:01.00]la"}})"};
      reply_json(res, r.body, r.status);
    });
    s.Get("/lrc/api/search", [this](const httplib::Request&, httplib::Response& res) {
      reply_json(res, lrclib_.body, lrclib_.status);
    });
    endpoints_ = endpoints_at(fake_.start());
  }

  // NetEase songs 1..count, each "S{id}" by "A" on "B" lasting `ms`.
  void netease_songs(int count, long ms = 200000) {
    // Starting from an explicit array keeps a count of 0 as `[]`; a default json value would be
    // written as null.
    json songs = json::array();
    for (int id = 1; id <= count; ++id) {
      // The second artist is there to show that only the first one's name reaches the candidate.
      // The duration is in milliseconds, so 200000 becomes 200.0 seconds.
      songs.push_back({{"id", id},
                       {"name", "S" + std::to_string(id)},
                       {"artists", {{{"name", "A"}}, {{"name", "Other"}}}},
                       {"album", {{"name", "B"}}},
                       {"duration", ms}});
    }
    netease_.body = json{{"result", {{"songs", songs}}}}.dump();
  }
  // The id is stored as text because the handler looks it up by the raw query parameter. A reply
  // stays in force for later searches in the same test.
  void lyric_reply(int id, Reply r) {
    std::lock_guard<std::mutex> lock(mutex_);
    lyrics_[std::to_string(id)] = std::move(r);
  }

  // Only the log is cleared, so `front()` and `back()` refer to the latest search. Recorded
  // requests and form bodies pile up over the whole test, and the tests that search several times
  // index into them accordingly.
  Result<std::vector<LyricCandidate>> search(LyricQuery query) {
    log_.clear();
    return search_lyrics(endpoints_, loopback_limits(), query);
  }
  // Keeps the recorded order, so index n is the nth request to that path.
  std::vector<test_support::RecordedRequest> requests_to(const std::string& path) {
    std::vector<test_support::RecordedRequest> out;
    for (auto& r : fake_.requests()) {
      if (r.path == path) out.push_back(std::move(r));
    }
    return out;
  }

  test_support::FakeService fake_;
  host::ServiceEndpoints endpoints_;
  test_support::LogCapture log_;
  // Both services answer with a well-formed empty list by default, so a test that sets nothing
  // gets the "not found" error and not a failure.
  Reply netease_{200, R"({"result":{"songs":[]}})"};
  Reply lrclib_{200, "[]"};
  std::mutex mutex_;
  std::map<std::string, Reply> lyrics_;
  std::vector<std::string> search_bodies_;
};

std::string lrclib_record(int id, const std::string& track, const std::string& artist,
                          double duration) {
  // `instrumental` has to be present, since a record without it is dropped. The name doubles as
  // the track name because repeats are recognised by track and artist.
  return json{{"id", id},
              {"name", track},
              {"trackName", track},
              {"artistName", artist},
              {"albumName", "L"},
              {"duration", duration},
              {"instrumental", false},
              {"plainLyrics", "p"},
              {"syncedLyrics", nullptr}}
      .dump();
}

TEST_F(LyricsAgainstFake, RequestBytesHeadersAndUserAgent) {
  netease_songs(1);
  http::ClientOptions options = loopback_limits();
  // The fixture's `search` passes the loopback limits alone, so this test calls `search_lyrics`
  // directly to add the user agent.
  options.user_agent = kLyricUserAgent;
  auto found = search_lyrics(endpoints_, options, {"晴天 a+b&c~", std::string("周杰伦"), 200.0});
  ASSERT_TRUE(found.ok()) << found.error();

  auto all = fake_.requests();
  // One song means exactly three requests, made one after the other: song search, lyric, LRCLIB.
  // The indices below rely on that order.
  ASSERT_EQ(all.size(), 3u);
  std::string origin = fake_.url();  // the base's scheme and host, without "/ne"
  const auto& search = all[0];
  EXPECT_EQ(search.method, "POST");
  EXPECT_EQ(search.path, "/ne/api/search/get/web");
  ASSERT_EQ(search_bodies_.size(), 1u);
  // Title and artist are joined by a space. Form encoding writes a space as "+", so a literal "+"
  // must become %2B, and "~" becomes %7E here.
  EXPECT_EQ(search_bodies_[0],
            "s=%E6%99%B4%E5%A4%A9+a%2Bb%26c%7E+%E5%91%A8%E6%9D%B0%E4%BC%A6&type=1&limit=10&"
            "offset=0");
  EXPECT_EQ(search.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(search.header("Referer"), origin);

  const auto& lyric = all[1];
  EXPECT_EQ(lyric.method, "GET");
  EXPECT_EQ(lyric.path, "/ne/api/song/lyric");
  EXPECT_EQ(lyric.query, "id=1&lv=1&tv=-1");
  EXPECT_EQ(lyric.header("Referer"), origin);

  const auto& lrclib = all[2];
  EXPECT_EQ(lrclib.method, "GET");
  EXPECT_EQ(lrclib.path, "/lrc/api/search");
  EXPECT_EQ(lrclib.query,
            "track_name=%E6%99%B4%E5%A4%A9+a%2Bb%26c%7E&artist_name=%E5%91%A8%E6%9D%B0%E4%BC%A6");
  // The Referer header is for NetEase only.
  EXPECT_EQ(lrclib.header_count("Referer"), 0u);
  for (const auto& r : all) {
    // Counting the header as well as reading it catches a second User-Agent sent next to the
    // wanted one.
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), kLyricUserAgent);
  }
}

TEST_F(LyricsAgainstFake, ArtistAbsentOrEmpty) {
  // Both services are empty here, so each search ends in the same error; the point is the log line
  // and the request texts.
  ASSERT_EQ(search({"T", std::nullopt, std::nullopt}).error(), "未找到歌词");
  EXPECT_EQ(log_.lines().front(), "[歌词搜索] 尝试网易云音乐搜索: T - None");
  ASSERT_EQ(search({"T", std::string(""), std::nullopt}).error(), "未找到歌词");
  EXPECT_EQ(log_.lines().front(), "[歌词搜索] 尝试网易云音乐搜索: T - Some(\"\")");
  ASSERT_EQ(search({"T", std::string("a \"q\"\\"), std::nullopt}).error(), "未找到歌词");
  EXPECT_EQ(log_.lines().front(), "[歌词搜索] 尝试网易云音乐搜索: T - Some(\"a \\\"q\\\"\\\\\")");

  auto searches = requests_to("/ne/api/search/get/web");
  ASSERT_EQ(searches.size(), 3u);
  ASSERT_EQ(search_bodies_.size(), 3u);
  EXPECT_EQ(search_bodies_[0], "s=T&type=1&limit=10&offset=0");
  // An empty artist still counts as given: the joining space stays and is sent as "+", whereas an
  // absent artist leaves just "s=T".
  EXPECT_EQ(search_bodies_[1], "s=T+&type=1&limit=10&offset=0");
  auto lrclib = requests_to("/lrc/api/search");
  ASSERT_EQ(lrclib.size(), 3u);
  EXPECT_EQ(lrclib[0].query, "track_name=T");
  // The same distinction for LRCLIB: an empty artist sends an empty parameter, an absent one sends
  // none.
  EXPECT_EQ(lrclib[1].query, "track_name=T&artist_name=");
}

TEST_F(LyricsAgainstFake, FiveNeteaseCandidatesLeaveLrclibUnasked) {
  // More songs than needed, so that stopping at five is seen to be the search's own choice and not
  // the end of the list.
  netease_songs(8);
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 5u);
  EXPECT_EQ(vedided::json::write_text((*found)[0]),
            R"({"id":1,"name":"S1","trackName":"S1","artistName":"A","albumName":"B",)"
            R"("duration":200.0,"instrumental":false,"plainLyrics":"la",)"
            R"("syncedLyrics":"[00:01.00]la"})");
  // Songs 6 to 8 are never asked about, because the fifth candidate ends the loop.
  EXPECT_EQ(requests_to("/ne/api/song/lyric").size(), 5u);
  EXPECT_TRUE(requests_to("/lrc/api/search").empty());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"[歌词搜索] 尝试网易云音乐搜索: T - None",
                                                    "[歌词搜索] 网易云音乐找到 5 条结果"}));
}

TEST_F(LyricsAgainstFake, LyricRepliesThatFailSkipTheSong) {
  // Songs 1 and 4 are skipped, while 2, 3 and 5 count with empty lyrics and 6 and 7 get the
  // default one. That makes five candidates after seven requests, so songs 8 and 9 are not
  // reached.
  netease_songs(9);
  lyric_reply(1, {200, "<html>"});                  // not JSON: skipped
  lyric_reply(2, {500, R"({"code":500})"});         // JSON whatever the status: a candidate
  lyric_reply(3, {200, R"({"lrc":{"lyric":7}})"});  // no string: empty lyric
  lyric_reply(4, {404, "not found"});               // skipped
  lyric_reply(5, {200, R"({"lrc":{"lyric":""}})"});
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<int64_t> ids;
  for (const auto& c : *found) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 5, 6, 7}));
  // The first three are songs 2, 3 and 5. Having no lyric text gives an empty plain lyric but no
  // synced lyric at all.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*found)[i].plain_lyrics, "") << i;
    EXPECT_FALSE((*found)[i].synced_lyrics) << i;
  }
  EXPECT_EQ(requests_to("/ne/api/song/lyric").size(), 7u);
  EXPECT_TRUE(requests_to("/lrc/api/search").empty());
}

TEST_F(LyricsAgainstFake, LyricRequestsStopAtTheTenSongsAskedFor) {
  // The fake returns 14 songs although the request says limit=10, so the search itself has to hold
  // to ten.
  netease_songs(14);
  // A body that is not JSON skips the song, so no candidate ever ends the loop early and the cap
  // of ten is what stops it.
  for (int id = 1; id <= 14; ++id) lyric_reply(id, {200, "oops"});
  lrclib_.body = "[" + lrclib_record(99, "L", "A", 200) + "]";
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(requests_to("/ne/api/song/lyric").size(), 10u);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].id, 99);
  // Skipped lyrics do not make NetEase a failed source: it is logged as having found nothing, and
  // LRCLIB is asked next.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "[歌词搜索] 尝试网易云音乐搜索: T - None",
                              "[歌词搜索] 网易云音乐未找到结果",
                              "[歌词搜索] 尝试 LRCLIB 搜索: T - None",
                              "[歌词搜索] LRCLIB 找到 1 条结果",
                          }));
}

TEST_F(LyricsAgainstFake, NeteaseSongFieldDefaults) {
  // Wrong types fall back to defaults and do not drop the song. In the first one the id and
  // duration are written as floating-point numbers and both become 0, and the text in place of an
  // album object gives an empty album name.
  netease_.body = R"({"result":{"songs":[
      {"id":1.0,"name":5,"artists":[],"album":"B","duration":200000.0},
      {"id":2,"name":"S","artists":[{"name":3}],"album":{"name":"B"},"duration":1500},
      "junk"]}})";
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(found.ok()) << found.error();
  // The third song's key "-" repeats the first one's: removed after the lyric requests.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(vedided::json::write_text((*found)[0]),
            R"({"id":0,"name":"","trackName":"","artistName":"","albumName":"","duration":0.0,)"
            R"("instrumental":false,"plainLyrics":"la","syncedLyrics":"[00:01.00]la"})");
  // 1500 milliseconds; the division keeps the fraction.
  EXPECT_EQ((*found)[1].duration, 1.5);
  EXPECT_EQ((*found)[1].artist_name, "");
  auto lyric = requests_to("/ne/api/song/lyric");
  ASSERT_EQ(lyric.size(), 3u);
  EXPECT_EQ(lyric[0].query, "id=0&lv=1&tv=-1");
  EXPECT_EQ(lyric[1].query, "id=2&lv=1&tv=-1");
  // The element that is not an object still costs a lyric request, with the default id 0.
  EXPECT_EQ(lyric[2].query, "id=0&lv=1&tv=-1");
}

TEST_F(LyricsAgainstFake, DedupAcrossServicesAndTheDurationFilter) {
  netease_songs(2, 200000);
  // Distances from 200 decide what the filtered search keeps: 14.9 and exactly 15 stay, 15.1 goes.
  // Record 10 would pass at distance 1, but it repeats song S1 and the earlier entry wins.
  lrclib_.body = "[" + lrclib_record(10, "S1", "A", 201) + "," +  // a NetEase repeat
                 lrclib_record(11, "s1", "A", 214.9) + "," +      // other case: kept
                 lrclib_record(12, "X", "A", 215.1) + "," +       // too far
                 lrclib_record(13, "Y", "A", 185.0) + "]";
  auto found = search({"T", std::nullopt, 200.0});
  ASSERT_TRUE(found.ok()) << found.error();
  std::vector<int64_t> ids;
  for (const auto& c : *found) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 11, 13}));
  // The log counts what the service returned, before repeats and distant candidates are removed.
  EXPECT_EQ(log_.lines().back(), "[歌词搜索] LRCLIB 找到 4 条结果");

  auto unfiltered = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(unfiltered.ok());
  EXPECT_EQ(unfiltered->size(), 5u);  // service order, the repeat removed
  EXPECT_EQ(unfiltered->back().id, 13);

  // "Not found" is reported when the services gave no candidates at all. Here they gave some and
  // the filter removed them, so the caller gets an empty list without an error.
  auto far = search({"T", std::nullopt, 1000.0});
  ASSERT_TRUE(far.ok()) << far.error();
  EXPECT_TRUE(far->empty());  // all too far: a success
}

TEST_F(LyricsAgainstFake, LrclibShapes) {
  // LRCLIB's records may come as a bare array or under `results`; both give candidates.
  lrclib_.body = R"({"results":[)" + lrclib_record(1, "T", "A", 3) + "]}";
  auto wrapped = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(wrapped.ok()) << wrapped.error();
  EXPECT_EQ(wrapped->size(), 1u);

  // An object without `results` is treated as an empty answer, not as a failure of the service.
  lrclib_.body = R"({"items":[]})";
  EXPECT_EQ(search({"T", std::nullopt, std::nullopt}).error(), "未找到歌词");
  EXPECT_EQ(log_.lines().back(), "[歌词搜索] LRCLIB 未找到结果");

  // The only record is dropped for its fractional id, which leaves the search as if LRCLIB had
  // returned nothing.
  lrclib_.body = R"([{"id":1.5,"name":"T","trackName":"T","artistName":"A","albumName":"B",
                     "duration":1,"instrumental":false}])";
  EXPECT_EQ(search({"T", std::nullopt, std::nullopt}).error(), "未找到歌词");
}

// `error`, `netease_line` and `lrclib_line` are compared as prefixes, so a row can stop before the
// parser's own message, whose wording is not fixed here.
struct FailureCase {
  const char* name;
  Reply netease;
  Reply lrclib;
  std::string error;
  std::string netease_line;
  std::string lrclib_line;
};

class LyricFailures : public LyricsAgainstFake,
                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LyricFailures, RecordedErrorAndLogLines) {
  netease_ = GetParam().netease;
  lrclib_ = GetParam().lrclib;
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_FALSE(found.ok());
  // `rfind` with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(found.error().rfind(GetParam().error, 0), 0u) << found.error();
  auto lines = log_.lines();
  // Each service writes two lines, one for the attempt and one for its outcome, so the indices
  // below are fixed.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].rfind(GetParam().netease_line, 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "[歌词搜索] 尝试 LRCLIB 搜索: T - None");
  EXPECT_EQ(lines[3].rfind(GetParam().lrclib_line, 0), 0u) << lines[3];
}

// NetEase's error is the one returned when it fails, even if LRCLIB fails too. LRCLIB's error
// appears only when NetEase was merely empty, and two empty answers give the plain "not found". A
// missing or wrongly typed song list counts as a failure, unlike an empty one. The lambda turns
// `name` into the test's suffix, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, LyricFailures,
    ::testing::Values(FailureCase{"NeteaseFailsLrclibEmpty",
                                  {500, "{}"},
                                  {200, "[]"},
                                  "所有歌词源均失败: 网易云音乐: HTTP 500 Internal Server Error",
                                  "[歌词搜索] 网易云音乐请求失败: HTTP 500 Internal Server Error",
                                  "[歌词搜索] LRCLIB 未找到结果"},
                      FailureCase{"BothFailNeteaseKept",
                                  {200, "<html>"},
                                  {429, "{}"},
                                  "所有歌词源均失败: 网易云音乐: 解析失败: ",
                                  "[歌词搜索] 网易云音乐请求失败: 解析失败: ",
                                  "[歌词搜索] LRCLIB 请求失败: HTTP 429 Too Many Requests"},
                      FailureCase{"NoSongList",
                                  {200, R"({"result":{}})"},
                                  {200, R"({"results":{}})"},
                                  "所有歌词源均失败: 网易云音乐: 未找到歌曲",
                                  "[歌词搜索] 网易云音乐请求失败: 未找到歌曲",
                                  "[歌词搜索] LRCLIB 未找到结果"},
                      FailureCase{"SongsNotAnArray",
                                  {200, R"({"result":{"songs":{}}})"},
                                  {200, "[]"},
                                  "所有歌词源均失败: 网易云音乐: 未找到歌曲",
                                  "[歌词搜索] 网易云音乐请求失败: 未找到歌曲",
                                  "[歌词搜索] LRCLIB 未找到结果"},
                      FailureCase{"NeteaseEmptyLrclibFails",
                                  {200, R"({"result":{"songs":[]}})"},
                                  {503, "{}"},
                                  "所有歌词源均失败: LRCLIB: HTTP 503 Service Unavailable",
                                  "[歌词搜索] 网易云音乐未找到结果",
                                  "[歌词搜索] LRCLIB 请求失败: HTTP 503 Service Unavailable"},
                      FailureCase{"BothEmpty",
                                  {200, R"({"result":{"songs":[]}})"},
                                  {200, "[]"},
                                  "未找到歌词",
                                  "[歌词搜索] 网易云音乐未找到结果",
                                  "[歌词搜索] LRCLIB 未找到结果"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LyricsAgainstFake, NeteaseFailureDoesNotStopLrclib) {
  // The body is valid JSON, so the status alone makes the song search fail. Lyric requests differ:
  // there a JSON body counts whatever the status.
  netease_ = {502, "{}"};
  lrclib_.body = "[" + lrclib_record(4, "T", "A", 3) + "]";
  auto found = search({"T", std::nullopt, std::nullopt});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(log_.lines()[1], "[歌词搜索] 网易云音乐请求失败: HTTP 502 Bad Gateway");
}

TEST(LyricSearch, UnreachableServicesAreNetworkErrors) {
  test_support::LogCapture log;
  // Both services share one base address, so both fail at the network level. The returned error
  // names NetEase, and LRCLIB's failure can be seen only in the last log line.
  auto found = search_lyrics(endpoints_at(closed_url()), loopback_limits(),
                             {"T", std::nullopt, std::nullopt});
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().rfind("所有歌词源均失败: 网易云音乐: 网络错误: ", 0), 0u)
      << found.error();
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].rfind("[歌词搜索] LRCLIB 请求失败: 网络错误: ", 0), 0u) << lines[3];
}

// The other tests pass their own limits, so the timeouts used by default are checked only here.
TEST(LyricSearch, ClientOptions) {
  http::ClientOptions o = lyric_search_client_options();
  EXPECT_EQ(o.request_timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(o.connect_timeout, std::chrono::milliseconds(15000));
  EXPECT_EQ(o.user_agent, kLyricUserAgent);
}

}  // namespace
}  // namespace vedided::online_metadata
