// The AI table through the real dispatcher; the process's AI service URL points at a closed
// loopback port, set before anything reads it.
#include "ai/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "shell/dispatch_fixture.h"
#include "test_support/fake_service.h"

namespace vedided::ai {
namespace {

// Runs the AI commands through DispatchFixture and compares the reply text. The service address is
// set by a namespace-scope initialiser, which runs before the test bodies. Since no service
// answers, the prefix of a reply tells how far a call got: `invalid args` means it stopped at its
// arguments, `请求失败` that the request itself failed.
const bool kEndpointsSet = [] {
  test_support::RawResponder closed("");
  // The address is read while the responder still exists; it is destroyed when this lambda
  // returns.
  std::string url = closed.url();
  ::setenv("VEDIDED_AI_SERVICE_URL", url.c_str(), 1);
  return true;
}();

TEST(AICommands, TableNamesKindsAndKeys) {
  auto table = commands();
  // Must stop the test on a mismatch, because the loop below indexes the three names by table
  // position.
  ASSERT_EQ(table.size(), 3u);
  const char* names[] = {"call_ai_tagging", "call_ai_tagging_single", "call_ai_translate_lyric"};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(table[i].runs, shell::Runs::kAsync);
    EXPECT_EQ(table[i].arg_keys, std::vector<std::string>{"request"});
  }
}

TEST(AICommands, ArgumentsAreCheckedBeforeAnyRequest) {
  shell::testing::DispatchFixture fx(commands());
  EXPECT_EQ(fx.reply_text("call_ai_tagging", nlohmann::json::object()),
            "ERR:invalid args `request` for command `call_ai_tagging`: command call_ai_tagging "
            "missing required key request");
  EXPECT_EQ(fx.reply_text("call_ai_tagging_single",
                          {{"request", {{"songs", {{{"id", 5}, {"filePath", "f"}}}}}}}),
            "ERR:invalid args `request` for command `call_ai_tagging_single`: invalid type: "
            "integer `5`, expected a string");
  EXPECT_EQ(fx.reply_text("call_ai_translate_lyric", {{"request", {{"lyricText", "x"}}}}),
            "ERR:invalid args `request` for command `call_ai_translate_lyric`: missing field "
            "`targetLanguage`");
}

TEST(AICommands, UnreachableServiceFailsTheCall) {
  shell::testing::DispatchFixture fx(commands());
  // rfind with position 0 matches only at the start, so the transport's own wording after the
  // prefix is left open.
  EXPECT_EQ(fx.reply_text("call_ai_translate_lyric",
                          {{"request", {{"lyricText", "x"}, {"targetLanguage", "英语"}}}})
                .rfind("ERR:请求失败: ", 0),
            0u);
  // Empty lists are valid arguments: the call gets as far as the request and fails there.
  EXPECT_EQ(
      fx.reply_text(
            "call_ai_tagging",
            {{"request", {{"songs", nlohmann::json::array()}, {"tags", nlohmann::json::array()}}}})
          .rfind("ERR:请求失败: ", 0),
      0u);
}

}  // namespace
}  // namespace vedided::ai
