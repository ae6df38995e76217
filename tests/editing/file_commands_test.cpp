/*
 * Runs the text file, folder and delete commands through the dispatcher and compares their reply
 * texts and what is left on disk. Each test gets a fresh temporary folder; p turns a relative name
 * into a path inside it, and call sends the arguments. Success shows as JSON, a failure as text
 * starting with ERR:.
 */
#include "editing/commands.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

const std::string kBom = "\xEF\xBB\xBF";

class FileCommands : public ::testing::Test {
 protected:
  std::string call(const char* name, nlohmann::json args) {
    return fx_.reply_text(name, std::move(args));
  }
  std::string p(const char* rel) const { return (tmp_.path() / rel).string(); }

  test_support::TempDir tmp_;
  shell::testing::DispatchFixture fx_{commands()};
};

// The mark is added on writing and kept in the reply, so a caller reading its own text back gets
// it with the mark in front. Missing parent folders are created, and CR LF pairs stay as they are.
TEST_F(FileCommands, TextWrittenThenReadStartsWithTheByteOrderMark) {
  struct Case {
    const char* file;
    std::string content;
  };
  const Case cases[] = {
      {"empty.lrc", ""},
      {"new/deep/folders/a.lrc", "[00:01.00]第一行\n[00:02.00]line two"},
      {"crlf.txt", "a\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(call("write_text_file", {{"path", p(c.file)}, {"content", c.content}}), "null");
    EXPECT_EQ(slurp(p(c.file)), kBom + c.content);
    EXPECT_EQ(call("read_text_file", {{"path", p(c.file)}}),
              nlohmann::json(kBom + c.content).dump());
  }
  // Empty content still yields the three mark bytes, not an empty file.
  EXPECT_EQ(stdfs::file_size(p("empty.lrc")), 3u);
}

TEST_F(FileCommands, WriteReplacesTheWholeFileAndLeavesNoTemporaryFiles) {
  put(p("dir/a.lrc"), "a much longer old text than the new one");
  ASSERT_EQ(call("write_text_file", {{"path", p("dir/a.lrc")}, {"content", "new"}}), "null");
  EXPECT_EQ(slurp(p("dir/a.lrc")), kBom + "new");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(p("dir")), stdfs::directory_iterator()), 1);
}

TEST_F(FileCommands, FailuresNameTheOperation) {
  put(p("file"), "x");
  put(p("bad.txt"), "\xff\xfe not utf-8");
  stdfs::create_directories(p("folder"));
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string reply;
  };
  // The prefix tells which step failed: writing below a regular file stops at creating the parent
  // folder, writing onto a folder stops at the write itself.
  const Case cases[] = {
      {"ensure_dir", {{"path", p("file")}}, "ERR:create dir failed: Not a directory"},
      {"ensure_dir", {{"path", p("file/sub")}}, "ERR:create dir failed: Not a directory"},
      {"delete_file", {{"path", p("folder")}}, "ERR:delete file failed: Is a directory"},
      {"read_text_file",
       {{"path", p("bad.txt")}},
       "ERR:read file failed: stream did not contain valid UTF-8"},
      {"read_text_file",
       {{"path", p("missing")}},
       "ERR:read file failed: No such file or directory"},
      {"write_text_file",
       {{"path", p("file/a.lrc")}, {"content", "x"}},
       "ERR:create dir failed: Not a directory"},
      {"write_text_file",
       {{"path", p("folder")}, {"content", "x"}},
       "ERR:write file failed: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call(c.command, c.args), c.reply);
  }
  EXPECT_EQ(slurp(p("file")), "x");
  EXPECT_TRUE(stdfs::is_directory(p("folder")));
}

TEST_F(FileCommands, FolderExistenceAndDeletion) {
  put(p("file"), "x");
  stdfs::create_symlink(p("file"), p("link"));
  stdfs::create_symlink(p("gone"), p("dangling"));
  EXPECT_EQ(call("ensure_dir", {{"path", p("a/b/c")}}), "null");
  // A folder that already exists is a success, unlike the regular file refused in the test above.
  EXPECT_EQ(call("ensure_dir", {{"path", p("a/b/c")}}), "null");
  EXPECT_TRUE(stdfs::is_directory(p("a/b/c")));

  EXPECT_EQ(call("file_exists", {{"path", p("file")}}), "true");
  EXPECT_EQ(call("file_exists", {{"path", p("a/b")}}), "true");
  EXPECT_EQ(call("file_exists", {{"path", p("link")}}), "true");
  // Links are followed, so one whose target is missing counts as absent.
  EXPECT_EQ(call("file_exists", {{"path", p("dangling")}}), "false");
  // A path below a regular file is answered with false, not with an error.
  EXPECT_EQ(call("file_exists", {{"path", p("file/below")}}), "false");

  // Deleting a missing file succeeds. The link is deleted before its target so that the file can
  // be checked in between.
  EXPECT_EQ(call("delete_file", {{"path", p("missing")}}), "null");
  EXPECT_EQ(call("delete_file", {{"path", p("link")}}), "null");
  EXPECT_TRUE(stdfs::exists(p("file")));  // the link goes, not its target
  EXPECT_EQ(call("delete_file", {{"path", p("file")}}), "null");
  EXPECT_FALSE(stdfs::exists(p("file")));
}

}  // namespace
}  // namespace vedided::editing
