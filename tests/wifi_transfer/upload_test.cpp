// The upload handler's write road under failure: every file-system call of an upload over an
// existing file failed in turn and crashed after in turn (unnamed and named temporaries, and the
// copy into another file system), the attributes an upload keeps, and the replies of a folder
// where a file stands and of a body that could not be stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_names.h"
#include "common/unique_fd.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/processes.h"
#include "test_support/temp_dir.h"
#include "test_support/unprivileged.h"
#include "wifi_transfer/transfer_files.h"
#include "wifi_transfer/write_roads.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using fs::FaultInjectionEnv;
using fs::FsCall;
using test_support::mode_of;
using test_support::names_in;
using test_support::put;
using test_support::slurp;

const std::string kOld = "the old song";
const std::string kNew(70000, 'n');

// One upload of kNew, sent in pieces, through `env`.
TextReply upload(const stdfs::path& root, const std::string& path, fs::FsEnv& env) {
  std::unique_ptr<UploadBody> body = UploadBody::begin(root, env);
  for (std::size_t at = 0; at < kNew.size(); at += 30000) {
    if (!body->append(kNew.data() + at, std::min<std::size_t>(30000, kNew.size() - at))) break;
  }
  return handle_upload(root, path, *body, env);
}

class UploadSteps : public ::testing::TestWithParam<WriteRoad> {
 protected:
  void reset() {
    stdfs::remove_all(library_.path() / "lib");
    put(root() / "Music" / "a.mp3", kOld);
    ::chmod((root() / "Music" / "a.mp3").c_str(), 0600);
  }
  stdfs::path root() const { return stdfs::canonical(library_.path()) / "lib"; }
  stdfs::path song() const { return root() / "Music" / "a.mp3"; }
  void prepare(FaultInjectionEnv& env) const { take_road(GetParam(), env); }
  void expect_no_temporaries() const {
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"Music"});
    EXPECT_EQ(names_in(root() / "Music"), std::vector<std::string>{"a.mp3"});
  }

  test_support::TempDir library_;
};

// A failure at any step: the old file byte for byte (with its mode) and a reply that says what
// failed, or the new file and "OK"; no temporary either way. A crash after any step: the old file
// or the new one, and nothing left once the next run has swept the folders.
TEST_P(UploadSteps, EveryStepFailedOrCrashedLeavesOldOrNew) {
  reset();
  FaultInjectionEnv counting{fs::system_env()};
  prepare(counting);
  TextReply first = upload(root(), "Music/a.mp3", counting);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_TRUE(slurp(song()) == kNew);
  EXPECT_EQ(mode_of(song()), 0600u);
  const std::string eio = std::strerror(EIO);
  for (FsCall call : fs::kEveryFsCall) {
    for (int n = 1; n <= counting.count(call); ++n) {
      if (road_refuses(GetParam(), call, n)) continue;
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" +
                   std::to_string(n));
      reset();
      {
        FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        env.fail_nth(call, n, EIO);
        test_support::LogCapture log;
        const TextReply reply = upload(root(), "Music/a.mp3", env);
        if (reply.status == 200) {
          EXPECT_EQ(reply.body, "OK");
          EXPECT_TRUE(slurp(song()) == kNew);
          EXPECT_EQ(mode_of(song()), 0600u);
        } else {
          EXPECT_EQ(slurp(song()), kOld);
          EXPECT_EQ(mode_of(song()), 0600u);
          if (reply.status == 500) {
            EXPECT_EQ(reply.body, eio);
            EXPECT_EQ(log.lines().back(),
                      "[Vedided] ❌ 文件写入失败: " + song().string() + ", 错误: " + eio);
          } else {
            EXPECT_EQ(reply.status, 400);
            EXPECT_TRUE(reply.body == "canonicalize root failed: " + eio ||
                        reply.body == "create dir failed: " + eio ||
                        reply.body == "canonicalize parent failed: " + eio)
                << reply.body;
          }
        }
        expect_no_temporaries();
      }
      reset();
      {
        FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        env.crash_after_nth(call, n);
        (void)upload(root(), "Music/a.mp3", env);
      }
      const std::string after = slurp(song());
      EXPECT_TRUE(after == kOld || after == kNew);
      for (const stdfs::path& folder : {root(), root() / "Music"}) {
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fs::sweep_temporaries(fd.get(), fs::system_env());
      }
      expect_no_temporaries();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, UploadSteps, kEveryWriteRoad, road_name);

class Upload : public ::testing::Test {
 protected:
  stdfs::path root() const { return stdfs::canonical(library_.path()); }
  test_support::TempDir library_;
};

// The file an upload replaces gives the new one its mode, and its owner and group where the
// process may give them.
TEST_F(Upload, KeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
  put(root() / "a.mp3", kOld);
  ::chmod((root() / "a.mp3").c_str(), 0600);
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown((root() / "a.mp3").c_str(), 1234, 4321), 0);
  }
  FaultInjectionEnv env{fs::system_env()};
  const TextReply reply = upload(root(), "a.mp3", env);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(slurp(root() / "a.mp3") == kNew);
  struct stat st {};
  ASSERT_EQ(::stat((root() / "a.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root_user) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  // A new file gets the default.
  ASSERT_EQ(upload(root(), "b.mp3", env).status, 200);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(mode_of(root() / "b.mp3"), 0644u & ~mask);
}

// The path needs a folder where a file stands: the folder cannot be made.
TEST_F(Upload, AFileWhereAFolderMustBeIsACreateFailure) {
  put(root() / "b.Lrc", "lyrics");
  for (const char* path : {"b.Lrc/x.mp3", "b.Lrc/sub/x.mp3"}) {
    FaultInjectionEnv env{fs::system_env()};
    const TextReply reply = upload(root(), path, env);
    EXPECT_EQ(reply.status, 400) << path;
    EXPECT_EQ(reply.body, "create dir failed: Not a directory") << path;
  }
  EXPECT_EQ(slurp(root() / "b.Lrc"), "lyrics");
  EXPECT_EQ(names_in(root()), std::vector<std::string>{"b.Lrc"});
}

// A folder on the way that cannot be made (its name too long) or entered (no search permission)
// is a failure to create the parent folder, answered 400.
TEST_F(Upload, AFolderThatCannotBeMadeOrEnteredIsACreateFailure) {
  const std::string long_name(256, 'n');
  for (const std::string& path : {long_name + "/x.mp3", "sub/" + long_name + "/x.mp3"}) {
    FaultInjectionEnv env{fs::system_env()};
    const TextReply reply = upload(root(), path, env);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "create dir failed: File name too long");
  }
  put(root() / "locked" / "a.mp3", kOld);
  stdfs::permissions(root() / "locked", stdfs::perms::owner_read | stdfs::perms::owner_write);
  const std::string not_run = test_support::as_unprivileged(root(), [&] {
    for (const char* path : {"locked/sub/x.mp3", "locked/sub/deeper/x.mp3"}) {
      FaultInjectionEnv env{fs::system_env()};
      const TextReply reply = upload(root(), path, env);
      EXPECT_EQ(reply.status, 400) << path;
      EXPECT_EQ(reply.body, "create dir failed: Permission denied") << path;
    }
  });
  stdfs::permissions(root() / "locked", stdfs::perms::owner_all);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A body that could not be stored whole (a full disk) is answered as a failed write, with the
// handler's lines, after the path checks; nothing is left of it.
TEST_F(Upload, ABodyThatCouldNotBeStoredIsAFailedWrite) {
  put(root() / "a.mp3", kOld);
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"a.mp3", 500, std::strerror(ENOSPC)},
      {"new/b.mp3", 500, std::strerror(ENOSPC)},
      {"../x.mp3", 400, "path escape blocked"},
  };
  for (const Case& c : cases) {
    FaultInjectionEnv env{fs::system_env()};
    env.fail_nth(FsCall::kWrite, 2, ENOSPC);
    test_support::LogCapture log;
    const TextReply reply = upload(root(), c.path, env);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[Vedided] ========== handle_upload 开始 ==========");
    if (c.status == 500) {
      EXPECT_EQ(lines.back(),
                "[Vedided] ❌ 文件写入失败: " + (root() / c.path).string() + ", 错误: " + c.body);
    }
    EXPECT_EQ(slurp(root() / "a.mp3"), kOld);
  }
  EXPECT_FALSE(stdfs::exists(root() / "new" / "b.mp3"));
}

// Every folder an upload writes into is swept of dead temporaries the first time in a run.
TEST_F(Upload, SweepsEachFolderItWritesIntoOncePerRun) {
  const pid_t dead = test_support::gone_process();
  const std::string left =
      std::string(fs::kTempPrefix) + std::to_string(dead) + "-0123456789abcdef";
  put(root() / "deep" / "er" / left, "partial");
  put(root() / "deep" / "er" / "mine.tmp-1-1", "kept");
  FaultInjectionEnv run{fs::system_env()};
  ASSERT_EQ(upload(root(), "deep/er/x.mp3", run).status, 200);
  EXPECT_EQ(names_in(root() / "deep" / "er"), (std::vector<std::string>{"mine.tmp-1-1", "x.mp3"}));
}

}  // namespace
}  // namespace vedided::wifi
