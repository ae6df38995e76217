// The subsystem's command table through the real dispatcher.
#include "cue_parser/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cue_parser/sheet/cue_sheet.h"
#include "shell/dispatch_fixture.h"
#include "test_support/fixtures_dir.h"

namespace vedided::cue_parser {
namespace {

TEST(CueCommands, RepliesThroughTheDispatcher) {
  shell::testing::DispatchFixture fx(commands());
  const std::string cue = (std::filesystem::path(VEDIDED_FIXTURES_DIR) / "cue/album.cue").string();
  // The expected text comes from calling the parser directly, so this compares the two routes and
  // not the sheet's contents. The fixture must exist and parse, because the result is dereferenced
  // unchecked.
  EXPECT_EQ(fx.reply_text("parse_cue_sheet_command", {{"cuePath", cue}}),
            to_json_text(*parse_cue_file(cue)));
  // Just the prefix is matched, leaving the system's reason open.
  EXPECT_THAT(fx.reply_text("parse_cue_sheet_command", {{"cuePath", "/nonexistent.cue"}}),
              ::testing::StartsWith("ERR:读取 CUE 文件失败: "));
}

}  // namespace
}  // namespace vedided::cue_parser
