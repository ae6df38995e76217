/*
 * Checks how artist details are fetched from a MusicBrainz-style service and turned into Chinese
 * labels. The label functions and artist_info_of are tested directly, while the search by name and
 * the lookup by id run over HTTP against a local fake. The fake answers both kinds of request with
 * the same body and status, which each test sets before calling. Results are compared as JSON
 * text, so the order of the keys counts too.
 */
#include "online_metadata/artist_info.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"
#include "online_fixture.h"

namespace vedided::online_metadata {
namespace {

using nlohmann::json;
using namespace testing;

// The match is case-sensitive, and a value without a label is handed back unchanged, so "kr" stays
// "kr" while "KR" becomes a name.
TEST(ArtistLabels, ExactMatchesOnly) {
  EXPECT_EQ(map_artist_type("Group"), "组合/乐队");
  EXPECT_EQ(map_artist_type("Character"), "虚拟角色");
  EXPECT_EQ(map_artist_type("group"), "group");
  EXPECT_EQ(map_artist_type("Band"), "Band");
  EXPECT_EQ(map_artist_gender("Not applicable"), "不适用");
  EXPECT_EQ(map_artist_gender("Female"), "女");
  EXPECT_EQ(map_country_name("KR"), "韩国");
  EXPECT_EQ(map_country_name("XE"), "欧洲");
  EXPECT_EQ(map_country_name("kr"), "kr");
  EXPECT_EQ(map_country_name("ZZ"), "ZZ");
  EXPECT_EQ(map_country_name(""), "");
}

TEST(ArtistLabels, InfoOfAnArtistObject) {
  EXPECT_EQ(vedided::json::write_text(
                artist_info_of(json::parse(R"({"type":"Group","gender":null,"country":"XW"})"))),
            R"({"artistType":"组合/乐队","artistGender":null,"country":"全球"})");
  // A field of the wrong type, a missing field and a value that is no object at all give the same
  // three nulls instead of an error.
  for (const char* odd : {R"({"type":1,"gender":{},"country":[]})", "[]", "\"Person\"", "{}"}) {
    EXPECT_EQ(vedided::json::write_text(artist_info_of(json::parse(odd))),
              R"({"artistType":null,"artistGender":null,"country":null})")
        << odd;
  }
}

class ArtistAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    // One pattern covers "/artist?query=..." and "/artist/<id>". The handler reads body_ and
    // status_ at request time, so a test can change them after SetUp.
    fake_.server().Get(R"(/mb/ws/2/artist.*)",
                       [this](const httplib::Request&, httplib::Response& res) {
                         reply_json(res, body_, status_);
                       });
    // The address is known only once the fake has started, so the endpoints are built last.
    endpoints_ = endpoints_at(fake_.start());
  }

  test_support::FakeService fake_;
  host::ServiceEndpoints endpoints_;
  std::string body_ = "{}";
  int status_ = 200;
};

TEST_F(ArtistAgainstFake, RequestAddresses) {
  (void)search_artist_info_by_name(endpoints_, loopback_limits(), "周 杰伦~");
  (void)search_artist_info_by_name(endpoints_, loopback_limits(), "");
  (void)lookup_artist_metadata(endpoints_, loopback_limits(),
                               "a74b1b7f-71a5-4011-9441-d0b5e4122711");
  (void)lookup_artist_metadata(endpoints_, loopback_limits(), "../x?y");
  auto r = fake_.requests();
  // The checks below index r, so a wrong count has to end the test here.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].path, "/mb/ws/2/artist");
  // The name is sent as a quoted phrase: %22 is the quote, the space is %20 and '~' stays as it
  // is. An empty name still sends the empty phrase.
  EXPECT_EQ(r[0].query, "query=artist:%22%E5%91%A8%20%E6%9D%B0%E4%BC%A6~%22&fmt=json&limit=1");
  EXPECT_EQ(r[1].query, "query=artist:%22%22&fmt=json&limit=1");
  EXPECT_EQ(r[2].path, "/mb/ws/2/artist/a74b1b7f-71a5-4011-9441-d0b5e4122711");
  EXPECT_EQ(r[2].query, "fmt=json");
  // The slash and question mark of an id are escaped, so "../x?y" stays one path segment and
  // cannot start a query of its own.
  EXPECT_EQ(r[3].path, "/mb/ws/2/artist/..%2Fx%3Fy");
  for (const auto& req : r) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header_count("User-Agent"), 1u);
    EXPECT_EQ(req.header("User-Agent"), kMetadataUserAgent);
  }
}

struct ArtistCase {
  const char* name;
  int status;
  std::string body;
  std::string search;  // reply or "ERR:" + error start, of the search by name
  std::string lookup;  // the same of the lookup by id
};

// Joins the fixture that owns the fake with gtest's parameter interface, so the plain TEST_F cases
// can use the same fixture without a parameter.
class ArtistReplies : public ArtistAgainstFake, public ::testing::WithParamInterface<ArtistCase> {};

std::string outcome(const Result<ArtistInfo>& r) {
  return r.ok() ? vedided::json::write_text(*r) : "ERR:" + r.error();
}

TEST_P(ArtistReplies, Table) {
  status_ = GetParam().status;
  body_ = GetParam().body;
  // Both calls see the same body. The search reads the first entry of "artists", the lookup reads
  // the top-level object.
  std::string search = outcome(search_artist_info_by_name(endpoints_, loopback_limits(), "x"));
  std::string lookup = outcome(lookup_artist_metadata(endpoints_, loopback_limits(), "x"));
  // rfind with position 0 tests for a prefix, which leaves the parser's own wording after "解析失败: "
  // open.
  EXPECT_EQ(search.rfind(GetParam().search, 0), 0u) << search;
  EXPECT_EQ(lookup.rfind(GetParam().lookup, 0), 0u) << lookup;
}

const std::string kNulls = R"({"artistType":null,"artistGender":null,"country":null})";

// In FirstHit the search takes the Person and ignores the Group behind it, while the lookup sees
// just the outer "Choir", so its other two fields are null. The names become test name suffixes
// and must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ArtistReplies,
    ::testing::Values(
        ArtistCase{
            "FirstHit", 200,
            R"({"artists":[{"type":"Person","gender":"Male","country":"JP"},{"type":"Group"}],
                       "type":"Choir"})",
            R"({"artistType":"独唱","artistGender":"男","country":"日本"})",
            R"({"artistType":"合唱团","artistGender":null,"country":null})"},
        ArtistCase{"NoArtists", 200, "{}", kNulls, kNulls},
        ArtistCase{"EmptyArtists", 200, R"({"artists":[]})", kNulls, kNulls},
        ArtistCase{"ArtistsText", 200, R"({"artists":"x"})", kNulls, kNulls},
        ArtistCase{"TopArray", 200, "[]", kNulls, kNulls},
        ArtistCase{"Html", 200, "<html>", "ERR:解析失败: ", "ERR:解析失败: "},
        ArtistCase{"NotFound", 404, "{}", "ERR:HTTP 404 Not Found", "ERR:HTTP 404 Not Found"},
        ArtistCase{"Unknown", 599, "{}", "ERR:HTTP 599 <unknown status code>",
                   "ERR:HTTP 599 <unknown status code>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArtistLookup, NoResponseIsANetworkError) {
  auto r = lookup_artist_metadata(endpoints_at(closed_url()), loopback_limits(), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("网络错误: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace vedided::online_metadata
