/*
 * Runs the shell commands by name with JSON arguments and compares the whole reply text: "null"
 * for success without a value, a quoted JSON string for a found path, or "ERR:" and a message. A
 * fake launcher behind the dispatcher records each request as one line, an operation and its path
 * or URL, so a test checks both the answer and what would have been started. Each test gets a new
 * fixture from gtest, so recorded launches and an injected failure last for one test only.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editing/commands.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using Strings = std::vector<std::string>;

const char kControlError[] = "ERR:path contains invalid control characters";
// Shares its prefix with the reply for a failed launch, so only the text after it tells a refused
// link from a launcher error.
const char kRefusedLink[] = "ERR:Failed to open URL: only http, https and mailto links are opened";

class ShellCommands : public ::testing::Test {
 protected:
  std::string call(const char* name, nlohmann::json args) {
    return fx_.reply_text(name, std::move(args));
  }
  // Builds the path without creating anything, so it can also name files that must be missing.
  std::string p(const char* rel) const { return (tmp_.path() / rel).string(); }
  Strings launched() { return fx_.host().fake_launcher().calls(); }
  // The cause stays set: one call makes each later launch in the test fail.
  void fail_launches(std::string cause) { fx_.host().fake_launcher().failure = std::move(cause); }

  // Declared before fx_, so the directory outlives the dispatcher.
  test_support::TempDir tmp_;
  shell::testing::DispatchFixture fx_{commands()};
};

TEST_F(ShellCommands, ShowsFilesAndTheirPropertiesThroughTheLauncher) {
  put(p("Album/01 \"quoted\" song.flac"), "x");
  stdfs::create_symlink(p("Album/01 \"quoted\" song.flac"), p("link.flac"));
  const std::string file = p("Album/01 \"quoted\" song.flac");
  EXPECT_EQ(call("open_folder", {{"absPath", file}}), "null");
  // Showing a folder accepts a path that doesn't exist, whereas the properties command refuses
  // one.
  EXPECT_EQ(call("open_folder", {{"absPath", p("not there.mp3")}}), "null");
  EXPECT_EQ(call("open_file_properties", {{"absPath", file}}), "null");
  EXPECT_EQ(call("open_file_properties", {{"absPath", p("link.flac")}}), "null");
  // The link is passed on under its own name, not its target's, and quotes and spaces arrive
  // unescaped.
  EXPECT_EQ(launched(), (Strings{"show_in_folder " + file, "show_in_folder " + p("not there.mp3"),
                                 "show_properties " + file, "show_properties " + p("link.flac")}));
}

TEST_F(ShellCommands, RefusedPathsStartNothing) {
  put(p("a.mp3"), "x");
  stdfs::create_directories(p("folder"));
  // The target is never created, so the link itself exists but leads to no file.
  stdfs::create_symlink(p("gone.mp3"), p("dangling.mp3"));
  struct Case {
    const char* command;
    std::string path;
    const char* reply;
  };
  // The control-character paths don't exist either, so the "a\rb.mp3" row shows that this check
  // comes before the file check.
  const Case cases[] = {
      {"open_folder", p("a\tb.mp3"), kControlError},
      {"open_folder", p("a\nb.mp3"), kControlError},
      {"open_folder", p("a\x7f.mp3"), kControlError},
      {"open_folder", p("a\xc2\x85.mp3"), kControlError},  // U+0085, a C1 control
      {"open_file_properties", p("a\rb.mp3"), kControlError},
      {"open_file_properties", p("folder"), "ERR:path is not a file"},
      {"open_file_properties", p("missing.mp3"), "ERR:path is not a file"},
      {"open_file_properties", p("dangling.mp3"), "ERR:path is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call(c.command, {{"absPath", c.path}}), c.reply);
  }
  EXPECT_EQ(launched(), Strings{});
}

TEST_F(ShellCommands, LauncherFailuresNameTheOperation) {
  // The file must exist, or the properties command would refuse it before reaching the launcher.
  put(p("a.mp3"), "x");
  fail_launches("no file manager answered");
  EXPECT_EQ(call("open_folder", {{"absPath", p("a.mp3")}}),
            "ERR:failed to open folder: no file manager answered");
  EXPECT_EQ(call("open_file_properties", {{"absPath", p("a.mp3")}}),
            "ERR:failed to open properties: no file manager answered");
  EXPECT_EQ(call("open_external_link", {{"url", "https://example.org/"}}),
            "ERR:Failed to open URL: no file manager answered");
}

TEST_F(ShellCommands, OnlyWebAndMailLinksReachTheLauncher) {
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/help?q=1#top", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org?subject=hi", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/a", false},
      {"smb://host/share", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"x-scheme-handler:https://example.org", false},
      {"https", false},
      {":https://example.org", false},
      {"", false},
  };
  Strings expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(call("open_external_link", {{"url", c.url}}), c.opened ? "null" : kRefusedLink);
    if (c.opened) expected.push_back("open_url " + c.url);
  }
  EXPECT_EQ(launched(), expected);
}

TEST_F(ShellCommands, CompanionCueSheetOrNull) {
  put(p("a/Live.2001.flac"), "x");
  // Only the last extension is exchanged: "Live.2001.flac" pairs with "Live.2001.cue".
  put(p("a/Live.2001.cue"), "FILE");
  put(p("b/track.wav"), "x");
  // The space before the dot doesn't prevent the match, and the reply keeps it as on disk.
  put(p("b/track .cue"), "FILE");
  put(p("c/lonely.mp3"), "x");
  // Ends in ".txt", so it doesn't count as a cue sheet.
  put(p("c/lonely.CUE.txt"), "x");
  EXPECT_EQ(call("check_cue_for_audio_command", {{"audioPath", p("a/Live.2001.flac")}}),
            nlohmann::json(p("a/Live.2001.cue")).dump());
  EXPECT_EQ(call("check_cue_for_audio_command", {{"audioPath", p("b/track.wav")}}),
            nlohmann::json(p("b/track .cue")).dump());
  EXPECT_EQ(call("check_cue_for_audio_command", {{"audioPath", p("c/lonely.mp3")}}), "null");
  EXPECT_EQ(call("check_cue_for_audio_command", {{"audioPath", ""}}), "null");
}

}  // namespace
}  // namespace vedided::editing
