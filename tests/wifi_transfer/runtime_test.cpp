// The sync service's record and slot: device id file rules, start and stop replacing records,
// the stored sync progress, and poisoned locks.
#include "wifi_transfer/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/sync_progress.h"

namespace vedided::wifi {
namespace {

using test_support::put;
using test_support::slurp;
using test_support::TempDir;

// Runs the sync service's life cycle on temporary folders: the device id comes from a file, a
// start puts a new record in the RuntimeSlot, and a stop empties the slot. The slot is the state
// shared by start, stop and the progress calls, and each progress call goes through it to the
// record's own progress lock. Progress can therefore be set only between a start and a stop, and
// reading it at other times gives the default values. Handles returned by a start stay usable
// after the slot has moved on, which is how the tests see an old record stop.
bool is_lower_hex32(const std::string& s) {
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

TEST(DeviceId, KeptTrimmedOrMadeAnew) {
  TempDir data;
  // Trimming takes only the outer white space: the blank inside "short id" stays, and an id need
  // not be 32 hex digits to be kept.
  put(data.path() / kDeviceIdFile, "  short id\n");
  EXPECT_EQ(load_or_create_device_id(data.path(), fs::system_env()), "short id");
  EXPECT_EQ(slurp(data.path() / kDeviceIdFile), "  short id\n");  // not rewritten

  // An empty file, one of white space only, and one that is not valid UTF-8 (0xFF never occurs in
  // it) all count as holding no id, and the file is replaced.
  for (const std::string blank : {"", " \n\t", "\xFF\xFE"}) {
    put(data.path() / kDeviceIdFile, blank);
    const std::string id = load_or_create_device_id(data.path(), fs::system_env());
    EXPECT_TRUE(is_lower_hex32(id)) << id;
    EXPECT_EQ(slurp(data.path() / kDeviceIdFile), id);  // no line end
    // The second load finds the id that the first one stored, so it stays the same from then on.
    EXPECT_EQ(load_or_create_device_id(data.path(), fs::system_env()), id);
  }
}

// A file up to the bound is read as any other; one above it is not one this program wrote, so it
// is neither read nor replaced: each start then has an id of its own.
TEST(DeviceId, AFileAboveItsBoundIsKeptAndAFreshIdServesTheStart) {
  TempDir data;
  const std::filesystem::path file = data.path() / kDeviceIdFile;
  // "kept id" is 7 bytes, so padding with the bound minus 7 spaces makes the file exactly as long
  // as the bound allows.
  const std::string at_bound = "kept id" + std::string(kMaxDeviceIdFileBytes - 7, ' ');
  put(file, at_bound);
  EXPECT_EQ(load_or_create_device_id(data.path(), fs::system_env()), "kept id");
  EXPECT_EQ(slurp(file), at_bound);

  // One more space would still trim to "kept id" if the file were read, so getting a hex id proves
  // that the length alone decided.
  const std::string above = at_bound + " ";
  put(file, above);
  const std::string a = load_or_create_device_id(data.path(), fs::system_env());
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the seed holds the time in ms
  const std::string b = load_or_create_device_id(data.path(), fs::system_env());
  EXPECT_TRUE(is_lower_hex32(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(slurp(file), above);
}

TEST(DeviceId, AnUnwritableFolderGivesAFreshIdEachTime) {
  TempDir data;
  const std::filesystem::path missing = data.path() / "no" / "such";
  const std::string a = load_or_create_device_id(missing, fs::system_env());
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the seed holds the time in ms
  const std::string b = load_or_create_device_id(missing, fs::system_env());
  EXPECT_TRUE(is_lower_hex32(a));
  EXPECT_NE(a, b);
  // The missing parent folders are not created, so nothing is stored and the next call cannot find
  // the earlier id.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(LocalDevice, NameHasNoDomainAndAddressIsDottedDecimal) {
  const std::string name = local_device_name();
  EXPECT_EQ(name.find('.'), std::string::npos);
  const std::string ip = probe_local_address();
  // The address depends on the machine, so only its form is checked: three dots, as in 192.0.2.7.
  EXPECT_EQ(std::count(ip.begin(), ip.end(), '.'), 3) << ip;
}

TEST(WifiRuntime, StartReplacesAndStopsThePreviousRecord) {
  TempDir data, library;
  RuntimeSlot slot;
  auto first = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_TRUE(first.ok()) << first.error();
  // This record is looked at again after the second start has replaced it, so the handle in first
  // must stay in scope until then.
  const WifiRuntime& one = **first;
  EXPECT_TRUE(one.is_running());
  // The root is stored in canonical form, so the temporary folder's path has to be resolved before
  // comparing, in case it holds a symbolic link.
  EXPECT_EQ(one.root, std::filesystem::canonical(library.path()));
  EXPECT_EQ(one.device.port, 7879);
  EXPECT_EQ(one.device.device_type, "windows");
  EXPECT_EQ(one.device.sync_capabilities, (std::vector<std::string>{"push", "pull", "state"}));
  EXPECT_GT(one.device.last_seen, 0u);

  // Leaves progress on the first record, so that the default values seen after the second start
  // show that nothing was carried over.
  ASSERT_TRUE(set_sync_progress(slot, {true, "push", "a.mp3", 3, 2, 1, "phone"}).ok());
  auto second = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_TRUE(second.ok());
  // Replacing a record also stops it; otherwise two services would be running with only one
  // reachable through the slot.
  EXPECT_FALSE(one.is_running());
  EXPECT_TRUE((*second)->is_running());
  EXPECT_EQ((*second)->device.id, one.device.id);           // the same file, the same id
  EXPECT_EQ(*get_sync_progress(slot), WifiSyncProgress{});  // a new start begins afresh

  ASSERT_TRUE(stop_wifi_runtime(slot).ok());
  EXPECT_FALSE((*second)->is_running());
  EXPECT_TRUE(stop_wifi_runtime(slot).ok());  // nothing running: still fine
}

TEST(WifiRuntime, AMissingRootFailsAndLeavesTheRunningServiceAlone) {
  TempDir data, library;
  RuntimeSlot slot;
  auto running = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_TRUE(running.ok());
  // The root is resolved before the slot is touched. In the other order, a mistyped folder would
  // stop a working service and put nothing in its place.
  auto failed =
      create_wifi_runtime(slot, (library.path() / "gone").string(), data.path(), fs::system_env());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("canonicalize library root failed: ", 0), 0u) << failed.error();
  EXPECT_TRUE((*running)->is_running());
  // A file is accepted as a root: it need only exist.
  put(library.path() / "file", "x");
  EXPECT_TRUE(
      create_wifi_runtime(slot, (library.path() / "file").string(), data.path(), fs::system_env())
          .ok());
}

TEST(SyncProgress, StoredOnlyWhileAServiceRuns) {
  TempDir data, library;
  RuntimeSlot slot;
  // Reading with no service is not an error but gives the default record, while writing is refused
  // because there is nowhere to keep the values.
  EXPECT_EQ(json::write_text(*get_sync_progress(slot)),
            R"({"isSyncing":false,"direction":"","currentFile":"","completed":0,"total":0,)"
            R"("failed":0,"deviceName":""})");
  EXPECT_EQ(set_sync_progress(slot, {}).error(), "wifi runtime not started");

  ASSERT_TRUE(
      create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env()).ok());
  // Completed is 9 of a total of 4: the counts are stored without being checked against each other
  // or cut down.
  const WifiSyncProgress written{true, "pull", "x/歌.mp3", 9, 4, 2, "Pixel"};
  ASSERT_TRUE(set_sync_progress(slot, written).ok());
  EXPECT_EQ(*get_sync_progress(slot), written);  // completed above total is kept as it is

  ASSERT_TRUE(stop_wifi_runtime(slot).ok());
  // The progress goes away with the record, so a stopped service does not go on showing a sync as
  // under way.
  EXPECT_EQ(*get_sync_progress(slot), WifiSyncProgress{});
  EXPECT_EQ(set_sync_progress(slot, written).error(), "wifi runtime not started");
}

TEST(SyncProgress, PoisonedLocksAreNamed) {
  TempDir data, library;
  RuntimeSlot slot;
  auto runtime = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_TRUE(runtime.ok());
  (*runtime)->progress->poison();
  // The slot's lock is still good at this point, so the record is reached and the error names the
  // inner lock.
  EXPECT_EQ(get_sync_progress(slot).error(), "sync progress poisoned");
  EXPECT_EQ(set_sync_progress(slot, {}).error(), "sync progress poisoned");

  // Both locks are poisoned from here on. The slot is locked first, so its name is the one
  // reported, and poisoning it earlier would have hidden the progress error above.
  slot.poison();
  EXPECT_EQ(get_sync_progress(slot).error(), "wifi runtime poisoned");
  EXPECT_EQ(set_sync_progress(slot, {}).error(), "wifi runtime poisoned");
  EXPECT_EQ(stop_wifi_runtime(slot).error(), "wifi runtime poisoned");
  // A start needs the slot as well, so it is refused instead of overwriting a record it could not
  // stop.
  auto refused = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "wifi runtime poisoned");
  EXPECT_TRUE((*runtime)->is_running());  // what the slot held keeps running
}

}  // namespace
}  // namespace vedided::wifi
