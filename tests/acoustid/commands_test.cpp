// The subsystem's command table through the real dispatcher.
#include "acoustid/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "acoustid/acoust_id.h"
#include "common/json/json.h"
#include "shell/dispatch_fixture.h"
#include "test_audio.h"

namespace vedided::acoustid {
namespace {

TEST(AcoustIdCommands, RepliesThroughTheDispatcher) {
  shell::testing::DispatchFixture fx(commands());
  const auto flac = test_audio::fixture("blocks2304.flac");
  // The expected id and duration come from a direct call on the same fixture, so this test pins
  // the shape of the reply and not the fingerprint itself.
  auto direct = compute_acoust_id(flac);
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(
      fx.reply_text("generate_acoust_id_command", {{"absPath", flac.string()}}),
      "{\"id\":\"" + direct->id + "\",\"duration\":" + json::write_text(direct->duration) + "}");
  // The text means "file does not exist".
  EXPECT_EQ(fx.reply_text("generate_acoust_id_command", {{"absPath", "/nonexistent.wav"}}),
            "ERR:文件不存在");
  // With no arguments at all the dispatcher's own check replies; the test fixes just the start of
  // that text.
  EXPECT_THAT(fx.reply_text("generate_acoust_id_command"),
              ::testing::StartsWith("ERR:invalid args `absPath`"));
}

}  // namespace
}  // namespace vedided::acoustid
