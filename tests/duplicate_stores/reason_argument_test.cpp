// DuplicateReason as a command argument kind: the dispatcher reads it with the reason's codec and
// puts its own prefix before a refusal.
#include <gtest/gtest.h>

#include <string>

#include "library/duplicate_stores/duplicate_reason.h"
#include "shell/arg_kinds.h"
#include "shell/dispatch_fixture.h"

namespace vedided::library {
namespace {

TEST(DuplicateReasonArgument, ReadByTheDispatcher) {
  std::vector<shell::CommandDescriptor> table;
  table.push_back(shell::make_command(
      "ignore_duplicate_group", shell::Runs::kSync, [](DuplicateReason reason) { return reason; },
      shell::record<DuplicateReason>("reason")));
  shell::testing::DispatchFixture d(std::move(table));
  EXPECT_EQ(d.reply_text("ignore_duplicate_group", {{"reason", "acoustId"}}), "\"acoustId\"");
  EXPECT_EQ(d.reply_text("ignore_duplicate_group",
                         {{"reason", nlohmann::json::parse(R"({"metadata":null})")}}),
            "\"metadata\"");
  EXPECT_EQ(d.reply_text("ignore_duplicate_group", {{"reason", 3}}),
            "ERR:invalid args `reason` for command `ignore_duplicate_group`: invalid type: "
            "integer `3`, expected string or map");
}

}  // namespace
}  // namespace vedided::library
