// The online lookups' table through the real dispatcher. The process's endpoints point at a
// closed loopback port, set before anything reads them.
#include "online_metadata/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "online_fixture.h"
#include "shell/dispatch_fixture.h"

namespace vedided::online_metadata {
namespace {

// Runs while the program's globals are initialized, before main and so before a test can start.
// The bool has no other use than to make the lambda run.
const bool kEndpointsSet = [] {
  // The final 1 in the calls below overwrites variables already set in the environment, so a
  // developer's own settings cannot send these tests to real services.
  std::string closed = testing::closed_url();
  ::setenv("VEDIDED_ITUNES_URL", closed.c_str(), 1);
  ::setenv("VEDIDED_MUSICBRAINZ_URL", closed.c_str(), 1);
  ::setenv("VEDIDED_NETEASE_URL", closed.c_str(), 1);
  ::setenv("VEDIDED_LRCLIB_URL", closed.c_str(), 1);
  ::setenv("VEDIDED_DISCOGS_URL", closed.c_str(), 1);
  return true;
}();

TEST(OnlineCommands, TableNamesKindsAndKeys) {
  auto table = commands();
  // The loop below runs to table.size() but indexes rows, so this assertion also keeps it within
  // the six expected rows.
  ASSERT_EQ(table.size(), 6u);
  struct Row {
    const char* name;
    std::vector<std::string> keys;
  } rows[] = {{"search_online_metadata", {"title", "artist", "duration"}},
              {"search_artist_info_by_name", {"artistName"}},
              {"lookup_artist_metadata", {"artistMbid"}},
              {"download_cover_image", {"url"}},
              {"search_lyrics", {"trackName", "artistName", "duration"}},
              {"search_discogs", {"title", "artist"}}};
  // Compares position by position: a reordered table fails as well, and the argument keys must
  // keep their order.
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, rows[i].name);
    EXPECT_EQ(table[i].runs, shell::Runs::kAsync);
    EXPECT_EQ(table[i].arg_keys, rows[i].keys);
  }
}

TEST(OnlineCommands, ArgumentsAreCheckedBeforeAnyRequest) {
  // A missing required key has a fixed message that is compared in full. For a value of the wrong
  // type the test compares just the part that names the argument and the command.
  shell::testing::DispatchFixture fx(commands());
  EXPECT_EQ(fx.reply_text("search_online_metadata", {{"artist", "a"}}),
            "ERR:invalid args `title` for command `search_online_metadata`: command "
            "search_online_metadata missing required key title");
  EXPECT_EQ(fx.reply_text("search_online_metadata", {{"title", "t"}, {"duration", "3"}})
                .rfind("ERR:invalid args `duration` for command `search_online_metadata`: ", 0),
            0u);
  EXPECT_EQ(fx.reply_text("search_lyrics", {{"trackName", "t"}, {"artistName", 3}})
                .rfind("ERR:invalid args `artistName` for command `search_lyrics`: ", 0),
            0u);
  EXPECT_EQ(fx.reply_text("search_discogs", {{"artist", "a"}}),
            "ERR:invalid args `title` for command `search_discogs`: command "
            "search_discogs missing required key title");
  EXPECT_EQ(fx.reply_text("search_discogs", {{"title", "t"}, {"artist", false}})
                .rfind("ERR:invalid args `artist` for command `search_discogs`: ", 0),
            0u);
  EXPECT_EQ(fx.reply_text("download_cover_image", {{"url", 5}})
                .rfind("ERR:invalid args `url` for command `download_cover_image`: ", 0),
            0u);
}

// The three commands treat the same dead network differently. The metadata search turns it into an
// empty list, the lyrics search reports that its sources failed and names them, and the artist
// lookup returns the plain network error.
TEST(OnlineCommands, SearchWithUnreachableServicesRepliesAnEmptyList) {
  shell::testing::DispatchFixture fx(commands());
  // A null artist counts as not given and passes the argument check, unlike the number 3 for
  // artistName above.
  EXPECT_EQ(fx.reply_text("search_online_metadata",
                          {{"title", "t"}, {"artist", nullptr}, {"duration", 180}}),
            "[]");
  EXPECT_EQ(fx.reply_text("search_lyrics", {{"trackName", "t"}, {"duration", 200}})
                .rfind("ERR:所有歌词源均失败: 网易云音乐: 网络错误: ", 0),
            0u);
  EXPECT_EQ(
      fx.reply_text("lookup_artist_metadata", {{"artistMbid", "x"}}).rfind("ERR:网络错误: ", 0),
      0u);
}

TEST(OnlineCommands, DiscogsFailureIsTheClientsDescriptionAlone) {
  shell::testing::DispatchFixture fx(commands());
  std::string reply = fx.reply_text("search_discogs", {{"title", "t"}, {"artist", nullptr}});
  EXPECT_EQ(reply.rfind("ERR:", 0), 0u) << reply;
  // "ERR:" is four characters, so a longer reply proves that a description follows it.
  EXPECT_GT(reply.size(), 4u);
  EXPECT_EQ(reply.find("网络错误"), std::string::npos) << reply;
}

TEST(OnlineCommands, CoverBytesThroughTheDispatcher) {
  test_support::FakeService fake;
  fake.server().Get("/c.jpg", [](const httplib::Request&, httplib::Response& res) {
    // The explicit length keeps the leading NUL byte, which would end an ordinary C string at
    // once.
    res.set_content(std::string("\x00\xff", 2), "image/jpeg");
  });
  std::string base = fake.start();
  shell::testing::DispatchFixture fx(commands());
  // The command takes a complete address, so it reaches this fake although the configured
  // endpoints point at a closed port.
  EXPECT_EQ(fx.reply_text("download_cover_image", {{"url", base + "/c.jpg"}}), "[0,255]");
}

}  // namespace
}  // namespace vedided::online_metadata
