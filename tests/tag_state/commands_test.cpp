// read_tag_state and write_tag_state through the dispatcher: argument reading, reply text and
// error replies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/tag_state/commands.h"
#include "shell/dispatch_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

TEST(TagStateCommands, WriteThenReadThroughTheDispatcher) {
  shell::testing::DispatchFixture d(tag_state::commands());
  test_support::TempDir dir;
  const std::string root = dir.path().string();

  // A folder without a document is not an error: the reply is null, the same text that a
  // successful write gives.
  EXPECT_EQ(d.reply_text("read_tag_state", {{"libraryRoot", root}}), "null");
  ::testing::internal::CaptureStderr();
  // The state carries `pageSize`, which the record does not know. It is accepted here and is gone
  // from the read reply below.
  EXPECT_EQ(
      d.reply_text(
          "write_tag_state",
          {{"libraryRoot", root},
           {"state",
            nlohmann::json::parse(
                R"({"version":2,"tagGroups":[],"audioAssignments":{"k":["t"]},"pageSize":9})")}}),
      "null");
  // A null `state` counts as present, so it passes argument reading and fails in the command body,
  // with the body's own prefix. The read that follows still returns the first document, so the
  // refused write left it alone.
  EXPECT_EQ(d.reply_text("write_tag_state", {{"libraryRoot", root}, {"state", nullptr}}),
            "ERR:deserialize state failed: invalid type: null, expected struct LibraryStateV2");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.reply_text("read_tag_state", {{"libraryRoot", root}}),
            R"({"audioAssignments":{"k":["t"]},"autoTagRules":[],"tagGroups":[],)"
            R"("trackListFields":[],"trackStories":{},"version":2})");
}

TEST(TagStateCommands, MissingArgumentsAreRejectedBeforeTheBody) {
  shell::testing::DispatchFixture d(tag_state::commands());
  const std::string missing = d.reply_text("write_tag_state", {{"libraryRoot", "/nonexistent"}});
  // rfind with position 0 tests for a prefix, which leaves the wording after the colon open.
  EXPECT_EQ(missing.rfind("ERR:invalid args `state` for command `write_tag_state`: ", 0), 0u)
      << missing;
  const std::string wrong = d.reply_text("read_tag_state", {{"libraryRoot", 5}});
  EXPECT_EQ(wrong.rfind("ERR:invalid args `libraryRoot` for command `read_tag_state`: ", 0), 0u)
      << wrong;
}

}  // namespace
}  // namespace vedided::library
