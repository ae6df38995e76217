// The Wi-Fi commands through the dispatcher: argument reading of the progress record, the start
// and stop replies, and the listing's reply text.
#include "wifi_transfer/commands.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "shell/dispatch_fixture.h"
#include "test_support/fake_service.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/runtime.h"

namespace vedided::wifi {
namespace {

using nlohmann::json;
using test_support::TempDir;

// The service started by these tests listens and announces on loopback only, on free ports.
const bool kLoopbackService = [] {
  ::setenv("VEDIDED_WIFI_BIND_ADDRESS", "127.0.0.1", 1);
  ::setenv("VEDIDED_WIFI_LIMITED_BROADCAST", "127.0.0.1", 1);
  ::setenv("VEDIDED_WIFI_FIXED_BROADCASTS", "", 1);
  ::setenv("VEDIDED_WIFI_PROBE_INTERFACES", "off", 1);
  ::setenv("VEDIDED_WIFI_DISCOVERY_PORT", "0", 1);
  ::setenv("VEDIDED_WIFI_TRANSFER_PORT", "0", 1);
  return true;
}();

// Each test drives the commands by name through one dispatcher, so a service that a test starts
// outlives the single call and is seen by its later calls.
class WifiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device id file goes to the data folder: keep it inside the test's own folder.
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  // Runs before the members are destroyed, so the service has been told to stop while its library
  // and config folders still exist. A test that started none gets the same harmless "null".
  void TearDown() override { (void)fixture_.reply_text("wifi_stop_sync_service"); }

  // Declared ahead of the dispatcher fixture: members are destroyed in reverse order, so the
  // folders outlast it.
  TempDir config_, library_;
  shell::testing::DispatchFixture fixture_{commands()};
};

TEST_F(WifiCommands, ProgressArgumentIsReadStrictly) {
  const std::string root = library_.path().string();
  // The inner braces make a JSON array of seven values, a complete record in field order. With
  // nothing wrong in the argument, the runtime that was not started is the only cause left for the
  // error.
  EXPECT_EQ(fixture_.reply_text("wifi_set_sync_progress",
                                {{"progress", {true, "push", "", 0, 1, 0, "p"}}}),
            "ERR:wifi runtime not started");
  EXPECT_EQ(fixture_.reply_text("wifi_start_sync_service", {{"libraryRoot", root}}), "null");

  // The key "extra" belongs to no field: it must neither be refused here nor come back in the
  // reply below.
  const json good = {{"isSyncing", true},     {"direction", "pull"}, {"currentFile", "a.mp3"},
                     {"completed", 1},        {"total", 3},          {"failed", 0},
                     {"deviceName", "Pixel"}, {"extra", 1}};
  EXPECT_EQ(fixture_.reply_text("wifi_set_sync_progress", {{"progress", good}}), "null");
  // Compared as whole text, which pins the order of the keys as well as their values.
  EXPECT_EQ(fixture_.reply_text("wifi_get_sync_progress"),
            R"({"isSyncing":true,"direction":"pull","currentFile":"a.mp3","completed":1,)"
            R"("total":3,"failed":0,"deviceName":"Pixel"})");

  struct Bad {
    json progress;
    std::string cause;
  };
  json no_name = good;
  no_name.erase("deviceName");
  // Built from no_name, so two fields are gone. The expected cause names `total`, the earlier of
  // the two in the record's order.
  json no_total = no_name;
  no_total.erase("total");
  json null_file = good;
  null_file["currentFile"] = nullptr;
  json too_many = good;
  // 2^32, one more than 32 unsigned bits can hold: it must be refused, not wrapped to 0.
  too_many["completed"] = 4294967296ull;
  json negative = good;
  negative["completed"] = -1;
  // Six and eight values lie on either side of the seven that are accepted, and each side has its
  // own message. A bare string is neither form of the record.
  for (const Bad& bad :
       {Bad{no_name, "missing field `deviceName`"}, Bad{no_total, "missing field `total`"},
        Bad{null_file, "invalid type: null"}, Bad{too_many, "invalid value"},
        Bad{negative, "invalid value"},
        Bad{json::array({true, "", "", 0, 0, 0}),
            "invalid length 6, expected struct WifiSyncProgress with 7 elements"},
        Bad{json::array({true, "", "", 0, 0, 0, "", 1}),
            "invalid length 8, expected fewer elements in array"},
        Bad{"text", "invalid type"}}) {
    const std::string reply =
        fixture_.reply_text("wifi_set_sync_progress", {{"progress", bad.progress}});
    // rfind with position 0 can match at the start only, so a result of 0 means the reply begins
    // with this prefix.
    EXPECT_EQ(reply.rfind("ERR:invalid args `progress` for command `wifi_set_sync_progress`: ", 0),
              0u)
        << reply;
    EXPECT_NE(reply.find(bad.cause), std::string::npos) << reply;
  }
  // Nothing refused changed the stored record; the array form of seven values is read.
  EXPECT_NE(fixture_.reply_text("wifi_get_sync_progress").find("\"Pixel\""), std::string::npos);
  // Nine completed of two is stored as given: the counts are not checked against each other.
  EXPECT_EQ(
      fixture_.reply_text("wifi_set_sync_progress", {{"progress", {false, "", "", 9, 2, 0, ""}}}),
      "null");
  EXPECT_NE(fixture_.reply_text("wifi_get_sync_progress").find("\"completed\":9"),
            std::string::npos);
}

TEST_F(WifiCommands, StartStopAndListingReplies) {
  EXPECT_EQ(fixture_.reply_text("wifi_stop_sync_service"), "null");
  // The folder "x" is never made, so the root cannot be resolved and no service starts.
  const std::string missing = fixture_.reply_text(
      "wifi_start_sync_service", {{"libraryRoot", library_.path().string() + "/x"}});
  EXPECT_EQ(missing.rfind("ERR:canonicalize library root failed: ", 0), 0u) << missing;

  test_support::put(library_.path() / "a.mp3", "abc");
  // A null filterDir is read as no filter, not refused as a wrong type.
  const std::string listing =
      fixture_.reply_text("wifi_get_library_files",
                          {{"libraryRoot", library_.path().string()}, {"filterDir", nullptr}});
  EXPECT_EQ(listing.rfind(R"([{"relPath":"a.mp3","absPath":")", 0), 0u) << listing;
  EXPECT_NE(listing.find(R"("size":3,)"), std::string::npos);
  // The request differs from the file on disk in case only. It is still found, and relPath returns
  // the spelling that was asked for.
  EXPECT_EQ(
      fixture_.reply_text("wifi_check_existing_files",
                          {{"libraryRoot", library_.path().string()}, {"relPaths", {"A.MP3"}}}),
      R"([{"relPath":"A.MP3","exists":true,"size":3}])");
}

TEST_F(WifiCommands, ClientCommandsReadTheirArgumentsAndReply) {
  test_support::FakeService phone;
  WifiSyncManifest manifest;
  manifest.device = {"P", "Pixel", "10.0.0.9", 1, "android", 2, {}};
  manifest.root_name = "Music";
  // The handler holds the manifest by reference and writes it out at each request, so the manifest
  // has to stay in scope while the phone serves.
  phone.server().Get("/manifest", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(manifest.serialize(), "application/json");
  });
  phone.start();
  const std::string reply = fixture_.reply_text(
      "wifi_fetch_remote_manifest", {{"deviceIp", "127.0.0.1"}, {"devicePort", phone.port()}});
  // The compared text ends just before the value of lastSeen, which is left open.
  EXPECT_EQ(reply.rfind(R"({"device":{"id":"P","name":"Pixel","ip":"127.0.0.1","port":)" +
                            std::to_string(phone.port()) + R"(,"deviceType":"android","lastSeen":)",
                        0),
            0u)
      << reply;
  EXPECT_NE(reply.find(R"(,"rootName":"Music","generatedAt":0,"files":[]})"), std::string::npos);
  // An empty deviceId counts as given, whereas leaving the key out is refused further down.
  EXPECT_EQ(fixture_.reply_text(
                "wifi_connect_to_device",
                {{"deviceId", ""}, {"deviceIp", "127.0.0.1"}, {"devicePort", phone.port()}}),
            "null");

  // Above 65535, below zero, a fraction, and digits in a string: none is rounded, wrapped or
  // converted into a port.
  for (const json& port : {json(70000), json(-1), json(7879.5), json("7879")}) {
    const std::string refused = fixture_.reply_text(
        "wifi_fetch_remote_manifest", {{"deviceIp", "127.0.0.1"}, {"devicePort", port}});
    EXPECT_EQ(refused.rfind(
                  "ERR:invalid args `devicePort` for command `wifi_fetch_remote_manifest`: ", 0),
              0u)
        << refused;
  }
  EXPECT_EQ(fixture_.reply_text("wifi_connect_to_device",
                                {{"deviceIp", "127.0.0.1"}, {"devicePort", phone.port()}}),
            "ERR:invalid args `deviceId` for command `wifi_connect_to_device`: command "
            "wifi_connect_to_device missing required key deviceId");
  // One request from the fetch and one from the successful connect. The calls with refused
  // arguments never reached the phone.
  EXPECT_EQ(phone.requests().size(), 2u);
}

}  // namespace
}  // namespace vedided::wifi
