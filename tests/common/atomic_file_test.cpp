// The atomic writer under injected failures and crashes at every step, with real killed writer
// processes, and with the old file's mode and symlinks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/patience.h"
#include "test_support/temp_dir.h"

namespace vedided::fs {
namespace {

namespace stdfs = std::filesystem;
using test_support::mode_of;
using test_support::names_in;
using test_support::put;
using test_support::slurp;

// With an anonymous temporary (the file system's O_TMPFILE) or a named one (O_TMPFILE refused).
class AtomicWriteSteps : public ::testing::TestWithParam<bool> {
 protected:
  bool named() const { return GetParam(); }
  void prepare(FaultInjectionEnv& env) const {
    if (named()) env.refuse_unnamed_files();
  }
  void reset_old() const {
    stdfs::remove_all(dir_.path());
    stdfs::create_directories(dir_.path());
    put(file(), kOld);
    ::chmod(file().c_str(), 0600);
  }
  stdfs::path file() const { return dir_.path() / "store.json"; }
  Status write_new(FsEnv& env) const {
    AtomicFileWriter w(file(), env);
    w.write(std::string(kNew).substr(0, 4));
    w.write(std::string(kNew).substr(4));
    return w.commit();
  }

  static constexpr const char* kOld = "the old contents";
  static constexpr const char* kNew = "the new contents, longer";
  test_support::TempDir dir_;
};

// Every call of every kind that a write makes, failed in turn and crashed after in turn: a failed
// write leaves the old file and nothing else; a crash leaves the old or the new file, and the
// first successful write of the next run leaves the target alone in its folder, with its mode.
TEST_P(AtomicWriteSteps, FailureOrCrashAtEveryStepLeavesOldOrNewFile) {
  reset_old();
  FaultInjectionEnv counting{fs::system_env()};
  prepare(counting);
  ASSERT_TRUE(write_new(counting).ok());
  int steps = 0;
  for (FsCall call : kEveryFsCall) {
    for (int n = 1; n <= counting.count(call); ++n) {
      ++steps;
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" +
                   std::to_string(n));
      reset_old();
      {
        FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        env.fail_nth(call, n, EIO);
        const Status written = write_new(env);
        EXPECT_EQ(slurp(file()), written.ok() ? kNew : kOld);
        EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"store.json"});
        EXPECT_EQ(mode_of(file()), 0600u);
      }
      reset_old();
      {
        FaultInjectionEnv env{fs::system_env()};
        prepare(env);
        env.crash_after_nth(call, n);
        (void)write_new(env);
        const std::string after = slurp(file());
        EXPECT_TRUE(after == kOld || after == kNew) << after;
      }
      // The process "restarts" (a new run) and writes again.
      FaultInjectionEnv restarted{fs::system_env()};
      ASSERT_TRUE(atomic_write_file(file(), "again", restarted).ok());
      EXPECT_EQ(slurp(file()), "again");
      EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"store.json"});
      EXPECT_EQ(mode_of(file()), 0600u);
    }
  }
  EXPECT_GE(steps, named() ? 6 : 7);  // opens, stats, writes, sync, (link,) rename, ...
  EXPECT_EQ(counting.count(FsCall::kLink), named() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicWriteSteps, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Anonymous"; });

TEST(AtomicWrite, KeepsModeOfTheOldFileAndGivesNewFilesTheDefault) {
  test_support::TempDir dir;
  const stdfs::path file = dir.path() / "settings.json";
  ASSERT_TRUE(atomic_write_file(file, "1", system_env()).ok());
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  EXPECT_EQ(mode_of(file), 0644u & ~umask_now);
  for (mode_t mode : {0600u, 0640u, 0444u}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(atomic_write_file(file, "x" + std::to_string(mode), system_env()).ok());
    EXPECT_EQ(mode_of(file), mode);
    EXPECT_EQ(slurp(file), "x" + std::to_string(mode));
  }
}

// A symlinked file: the link stays, its final target is replaced in the target's own folder.
TEST(AtomicWrite, RewritesTheTargetOfASymlink) {
  test_support::TempDir dir;
  const stdfs::path real = dir.path() / "real";
  const stdfs::path data = dir.path() / "data";
  stdfs::create_directories(real);
  stdfs::create_directories(data);
  put(real / "settings.json", "old");
  ::chmod((real / "settings.json").c_str(), 0600);
  stdfs::create_symlink("../real/settings.json", data / "settings.json");  // relative
  stdfs::create_symlink(data / "settings.json", data / "chain.json");      // a link to a link

  ASSERT_TRUE(atomic_write_file(data / "chain.json", "new", system_env()).ok());
  EXPECT_TRUE(stdfs::is_symlink(data / "chain.json"));
  EXPECT_TRUE(stdfs::is_symlink(data / "settings.json"));
  EXPECT_EQ(slurp(real / "settings.json"), "new");
  EXPECT_EQ(mode_of(real / "settings.json"), 0600u);
  EXPECT_EQ(names_in(real), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"chain.json", "settings.json"}));

  // A dangling link gets its target made.
  stdfs::create_symlink("../real/new.json", data / "dangling.json");
  ASSERT_TRUE(atomic_write_file(data / "dangling.json", "made", system_env()).ok());
  EXPECT_TRUE(stdfs::is_symlink(data / "dangling.json"));
  EXPECT_EQ(slurp(real / "new.json"), "made");

  // A loop of links fails and changes nothing.
  stdfs::create_symlink(data / "b", data / "a");
  stdfs::create_symlink(data / "a", data / "b");
  EXPECT_EQ(atomic_write_file(data / "a", "x", system_env()).error(), std::strerror(ELOOP));
}

// Writer processes killed with SIGKILL in the middle of their writes: afterwards the first
// successful write of a run leaves only real files in the folder.
TEST(AtomicWrite, KilledWritersLeaveNothingAfterTheNextWrite) {
  test_support::TempDir dir;
  const stdfs::path file = dir.path() / "library.json";
  put(dir.path() / "settings.json", "{}");
  const std::string big(8 << 20, 'x');
  int stale_seen = 0;
  for (int kill = 0; kill < 8; ++kill) {
    const bool named = kill % 2 == 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        FaultInjectionEnv env{fs::system_env()};
        if (named) env.refuse_unnamed_files();
        (void)atomic_write_file(file, big, env);
      }
    }
    // Named temporaries: kill while one stands in the folder; anonymous ones: at some moment.
    if (named) {
      (void)test_support::eventually([&] { return names_in(dir.path()).size() > 2; });
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(15 + 7 * kill));
    }
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    stale_seen += static_cast<int>(names_in(dir.path()).size()) > 2 ? 1 : 0;
  }
  EXPECT_GE(stale_seen, 1);  // the kills did leave temporaries
  FaultInjectionEnv next_run{fs::system_env()};
  ASSERT_TRUE(atomic_write_file(file, "real", next_run).ok());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"library.json", "settings.json"}));
  EXPECT_EQ(slurp(file), "real");
}

}  // namespace
}  // namespace vedided::fs
