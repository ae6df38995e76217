// The scan under a root whose parent or grand-parent is exchanged for a link to a look-alike
// library at a moment of the command: every cache write of the scan (checkpoints, the driver's
// save and the command's own write) goes to the library it opened at its start, never to the
// look-alike's `_data/library.json`.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/data_paths.h"
#include "scan/scan_command.h"
#include "scan_fixture.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"
#include "test_support/look_alike_library.h"
#include "test_support/temp_dir.h"

namespace vedided::scan {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test_support::slurp;
using test_support::tree_snapshot;

constexpr const char* kOutsideCache = R"({"version":2,"lastScan":1,"tracks":[]})";

// Runs `hook` once, at the first progress event of `phase` whose current count equals its total
// and is not 0 (the end of that phase), before the scan goes on.
class HookSink final : public host::EventSink {
 public:
  HookSink(std::string phase, std::function<void()> hook)
      : phase_(std::move(phase)), hook_(std::move(hook)) {}
  Status emit(std::string_view name, std::string payload_json) override {
    if (name != "scan_detail_progress" || fired_) return ok_status();
    const json event = json::parse(payload_json);
    if (event["phase"] == phase_ && event["path"].is_null() && event["total"] != 0 &&
        event["current"] == event["total"]) {
      fired_ = true;
      hook_();
    }
    return ok_status();
  }
  bool fired() const { return fired_; }

 private:
  const std::string phase_;
  const std::function<void()> hook_;
  bool fired_ = false;
};

class ScanRace : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::copy_fixture("tags/tagged.mp3", root() / "A" / "x.mp3");
    testing::copy_fixture("tags/tagged.ogg", root() / "y.ogg");
    test_support::put(library::library_cache_path(outside()), kOutsideCache);
    env_.threads = 2;
    env_.fingerprint = [](const stdfs::path&) -> Result<acoustid::AcoustIdResult> {
      return acoustid::AcoustIdResult{std::string(64, 'a'), {1, 2}, 3.0};
    };
    outside_before_ = tree_snapshot(outside());
  }

  stdfs::path root() const { return libs_.root(); }
  stdfs::path outside() const { return libs_.outside(); }

  Result<shell::JsonText> scan(host::EventSink& sink) {
    return scan_library_v2_command(state_, sink, root().string(), env_);
  }
  std::vector<std::string> cached_paths() const { return test_support::cached_rel_paths(root()); }

  test_support::TempDir tmp_;
  test_support::LookAlikeLibrary libs_{tmp_.path()};
  shell::AppState state_;
  ScanEnv env_;
  std::map<std::string, std::string> outside_before_;
};

// The swap held at the end of the hashing stage (before its checkpoint) and at the end of the
// driver (after its final save, before the command's own write), at both levels.
TEST_F(ScanRace, ASwapHeldAtAStepWritesOnlyTheOwnCache) {
  for (const char* phase : {"fingerprint", "complete"}) {
    for (const int level : {1, 2}) {
      SCOPED_TRACE(std::string(phase) + ", level " + std::to_string(level));
      stdfs::remove(library::library_cache_path(root()));
      bool swapped = false;
      HookSink sink(phase, [&] { swapped = libs_.exchange(level); });
      Result<shell::JsonText> reply = scan(sink);
      ASSERT_TRUE(swapped);
      ASSERT_TRUE(libs_.exchange(level));
      ASSERT_TRUE(reply.ok()) << reply.error();
      EXPECT_EQ(tree_snapshot(outside()), outside_before_);
      EXPECT_EQ(cached_paths(), (std::vector<std::string>{"A/x.mp3", "y.ogg"}));
    }
  }
}

// A swapper that starts once the walk is done and keeps exchanging the root's parent with the
// link until the scan returns, scan after scan: the look-alike's cache is never written and the
// library's own keeps its tracks. Scans that succeeded and swaps are both counted.
TEST_F(ScanRace, ARacingSwapperAfterTheWalkNeverWritesTheOutsideCache) {
  test_support::RecordingEventSink plain;
  ASSERT_TRUE(scan(plain).ok());
  int scanned = 0;
  unsigned long swaps = 0;
  const test_support::RaceRounds rounds(30);
  for (int i = 0; rounds.go_on(i, scanned > 0 && swaps > 0); ++i) {
    std::optional<test_support::ExchangeSwapper> swapper;
    HookSink sink("listing", [&] { swapper.emplace(libs_.folder(1), libs_.link(1)); });
    if (scan(sink).ok()) ++scanned;
    if (swapper) swaps += swapper->swaps();
    swapper.reset();
  }
  EXPECT_EQ(tree_snapshot(outside()), outside_before_);
  EXPECT_EQ(cached_paths(), (std::vector<std::string>{"A/x.mp3", "y.ogg"}));
  EXPECT_GT(scanned, 0);
  EXPECT_GT(swaps, 0u);
}

}  // namespace
}  // namespace vedided::scan
