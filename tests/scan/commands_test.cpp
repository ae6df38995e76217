// The subsystem's command table through the real dispatcher and the in-process test host.
#include "scan/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "acoustid/commands.h"
#include "cue_parser/commands.h"
#include "scan_fixture.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
namespace stdfs = std::filesystem;

// The member keys of a JSON object text in the order they are written.
std::vector<std::string> ordered_keys(const std::string& text) {
  // ordered_json keeps the keys as they stand in the text; the plain json type would sort them and
  // hide a wrong order.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  return keys;
}

// One scan of a one-file library is followed through its outputs: the reply, the cache file under
// _data, the library root in the shared state and the recorded events. Two failing calls on the
// same fixture come last.
TEST(ScanCommands, ScanThroughTheDispatcher) {
  test_support::TempDir dir;
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "Lib" / "a.mp3");
  shell::testing::DispatchFixture fx(commands());

  const std::string reply =
      fx.reply_text("scan_library_v2_command", {{"libraryRoot", (dir.path() / "Lib").string()}});
  // Errors arrive as text that starts with "ERR:". Stopping here shows that text instead of a
  // parse exception from the lines below.
  ASSERT_THAT(reply, StartsWith("{")) << reply;
  EXPECT_THAT(ordered_keys(reply), ElementsAre("added", "failed", "modified", "removed", "rootName",
                                               "totalFound", "tracks"));
  const auto json = nlohmann::json::parse(reply);
  // The root name is the last component of the path, not the whole path.
  EXPECT_EQ(json["rootName"], "Lib");
  ASSERT_EQ(json["tracks"].size(), 1u);
  // The reply's track is its JSON value, keys in byte order; the cache file keeps the record's
  // own order (id first).
  const std::vector<std::string> track_keys =
      ordered_keys(nlohmann::ordered_json::parse(reply)["tracks"][0].dump());
  EXPECT_EQ(track_keys.front(), "absPath");
  EXPECT_TRUE(std::is_sorted(track_keys.begin(), track_keys.end()));
  const std::string cache = test_support::slurp(dir.path() / "Lib" / "_data" / "library.json");
  EXPECT_THAT(cache, ::testing::HasSubstr("\"tracks\":[{\"id\":"));
  // The state holds the resolved path, so the expected side is resolved as well; the temporary
  // folder may itself lie behind a symbolic link.
  EXPECT_EQ(*fx.state().library_root.get(), stdfs::canonical(dir.path() / "Lib"));

  const auto events = fx.host().recorded_events();
  // Fatal, because front() and back() on an empty list are undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "scan_detail_progress");
  EXPECT_EQ(events.back().name, "scan_complete");
  EXPECT_THAT(ordered_keys(events.back().text),
              ElementsAre("added", "failed", "modified", "removed", "totalFound"));
  // Progress events may carry a timestamp or not. Both shapes are accepted, but the keys must be
  // in byte order and no others may appear.
  for (const auto& e : events) {
    if (e.name != "scan_detail_progress") continue;
    const std::vector<std::string> keys = ordered_keys(e.text);
    if (e.payload.contains("timestamp")) {
      EXPECT_THAT(keys, ElementsAre("current", "message", "path", "phase", "timestamp", "total"));
    } else {
      EXPECT_THAT(keys, ElementsAre("current", "message", "path", "phase", "total"));
    }
  }

  // A well-formed path that does not exist fails in the command, while a call without arguments
  // fails earlier, when the arguments are read, and names the missing one.
  EXPECT_EQ(
      fx.reply_text("scan_library_v2_command", {{"libraryRoot", (dir.path() / "none").string()}}),
      "ERR:library root is not a directory");
  EXPECT_THAT(fx.reply_text("scan_library_v2_command"),
              StartsWith("ERR:invalid args `libraryRoot`"));
}

// Both commands run on the main thread: a FIFO without a writer must fail at once, not hold it.
TEST(ScanCommands, FifoPathsFailAtOnce) {
  // The two commands come from different subsystems, so their tables are joined into one for a
  // single dispatcher.
  std::vector<shell::CommandDescriptor> both = cue_parser::commands();
  for (shell::CommandDescriptor& d : acoustid::commands()) both.push_back(std::move(d));
  shell::testing::DispatchFixture fx(std::move(both));
  test_support::TempDir dir;
  const std::string fifo = (dir.path() / "pipe.cue").string();
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. A command that opened it that way would hang the test rather than fail an
  // expectation.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(fx.reply_text("parse_cue_sheet_command", {{"cuePath", fifo}}),
            "ERR:读取 CUE 文件失败: Not a regular file (FIFO)");
  // The same reason text as for the CUE sheet, behind this command's own prefixes.
  EXPECT_EQ(fx.reply_text("generate_acoust_id_command", {{"absPath", fifo}}),
            "ERR:声纹计算失败: open file failed: Not a regular file (FIFO)");
}

}  // namespace
}  // namespace vedided::scan
