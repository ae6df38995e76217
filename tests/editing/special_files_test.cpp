// FIFOs and device nodes named like tracks: every editing command that opens a track answers at
// once (a blocking open would hold the main thread for good) and leaves the node where it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "edit_library.h"
#include "test_support/patience.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

class SpecialFiles : public testing::EditLibrary {};

TEST_F(SpecialFiles, CommandsOnAFifoOrADeviceAnswerAtOnce) {
  stdfs::create_directories(root_ / "Target");
  const stdfs::path fifo = root_ / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const stdfs::path device = root_ / "zero.flac";
  const bool has_device = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;

  struct Case {
    const char* command;
    bool takes_list;    // absPaths instead of absPath
    const char* reply;  // for the FIFO; nullptr: an error naming the refused kind
  };
  const Case cases[] = {
      {"get_cover_art", false, "null"},          {"move_track_to_directory", false, nullptr},
      {"update_track_metadata", false, nullptr}, {"apply_cover_art", false, nullptr},
      {"batch_update_metadata", true, nullptr},
  };
  for (const stdfs::path& node : {fifo, device}) {
    if (node == device && !has_device) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " on " + node.filename().string());
      nlohmann::json args;
      if (c.takes_list) {
        args["absPaths"] = {node.string()};
        args["artist"] = "x";
      } else {
        args["absPath"] = node.string();
      }
      if (std::string(c.command) == "move_track_to_directory") {
        args["targetDir"] = (root_ / "Target").string();
      }
      if (std::string(c.command) == "apply_cover_art") args["imageData"] = {1, 2, 3};
      if (std::string(c.command) == "update_track_metadata") args["title"] = "x";

      // Should a command block on the FIFO, a writer end opened after test_support::kPatience
      // (more than any answer takes, however busy the machine) releases it, and the case fails
      // for having needed it.
      std::mutex mutex;
      std::condition_variable answered;
      bool done = false;
      bool released = false;
      std::thread release([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (answered.wait_for(lock, test_support::kPatience, [&] { return done; })) return;
        released = true;
        if (node == fifo) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      });
      const std::string reply = call(c.command, args);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
      }
      answered.notify_one();
      release.join();
      EXPECT_FALSE(released) << "the command waited on the node: " << reply;
      if (node == fifo) {
        if (c.reply) {
          EXPECT_EQ(reply, c.reply);
        } else {
          EXPECT_THAT(reply, HasSubstr("Not a regular file (FIFO)"));
        }
      }
      EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(node)));
      EXPECT_TRUE(stdfs::is_empty(root_ / "Target"));
    }
  }
}

}  // namespace
}  // namespace vedided::editing
