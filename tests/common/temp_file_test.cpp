// The one temporary-file writer: a failure or a crash at every step of a commit (unnamed and named
// temporaries, replacing and not, across file systems), the hook before the rename, the attributes
// it keeps, and the sweep of dead temporaries (which names go, and when it runs).
#include "common/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_names.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/processes.h"
#include "test_support/temp_dir.h"
#include "test_support/unprivileged.h"

namespace vedided::fs {
namespace {

namespace stdfs = std::filesystem;
using test_support::gone_process;
using test_support::mode_of;
using test_support::names_in;
using test_support::put;
using test_support::slurp;

UniqueFd open_folder(const stdfs::path& dir) {
  return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string temp_name(long pid, const std::string& random = "0123456789abcdef") {
  return std::string(kTempPrefix) + std::to_string(pid) + "-" + random;
}

// "song.flac" written anew in a folder, in two pieces, keeping the old file's attributes.
struct Write {
  bool named;     // the file system refuses unnamed files
  Naming naming;  // kNoReplace: no old file
  static constexpr const char* kOld = "the old contents";
  static constexpr const char* kNew = "the new contents, longer";

  void prepare(FaultInjectionEnv& env) const {
    if (named) env.refuse_unnamed_files();
  }
  Status run(FsEnv& env, int folder, const BeforeRename& hook = {}) const {
    Result<TempFile> file = TempFile::create(folder, env);
    if (!file.ok()) return std::move(file).take_error();
    UniqueFd old(::openat(folder, "song.flac", O_RDONLY | O_CLOEXEC));
    if (old.get() >= 0) VEDIDED_RETURN_IF_ERROR(file->keep_attributes_of(old.get()));
    VEDIDED_RETURN_IF_ERROR(file->write(std::string(kNew).substr(0, 4)));
    VEDIDED_RETURN_IF_ERROR(file->write(std::string(kNew).substr(4)));
    return file->commit(folder, "song.flac", naming, hook);
  }
  std::string label() const {
    return std::string(named ? "named" : "unnamed") +
           (naming == Naming::kReplace ? ", replacing" : ", not replacing");
  }
};

class Commit : public ::testing::TestWithParam<Write> {
 protected:
  void reset() {
    stdfs::remove_all(dir_.path() / "f");
    stdfs::create_directories(dir_.path() / "f");
    if (GetParam().naming == Naming::kReplace) {
      put(file(), Write::kOld);
      ::chmod(file().c_str(), 0640);
    }
    folder_ = open_folder(dir_.path() / "f");
  }
  stdfs::path file() const { return dir_.path() / "f" / "song.flac"; }
  std::vector<std::string> only_target() const {
    return GetParam().naming == Naming::kReplace ? std::vector<std::string>{"song.flac"}
                                                 : std::vector<std::string>{};
  }

  test_support::TempDir dir_;
  UniqueFd folder_;
};

// Every call of every kind that a write makes, failed in turn and crashed after in turn: a failed
// write leaves the old file (or none) and nothing else; a crash leaves the old or the new file,
// and the next sweep leaves the target alone in its folder.
TEST_P(Commit, FailureOrCrashAtEveryStepLeavesOldOrNew) {
  const Write& w = GetParam();
  reset();
  FaultInjectionEnv counting{fs::system_env()};
  w.prepare(counting);
  ASSERT_TRUE(w.run(counting, folder_.get()).ok());
  ASSERT_EQ(slurp(file()), Write::kNew);
  if (w.naming == Naming::kReplace) {
    EXPECT_EQ(mode_of(file()), 0640u);
  }
  for (FsCall call : kEveryFsCall) {
    for (int n = 1; n <= counting.count(call); ++n) {
      SCOPED_TRACE(w.label() + ": call kind " + std::to_string(static_cast<int>(call)) + " #" +
                   std::to_string(n));
      reset();
      {
        FaultInjectionEnv env{fs::system_env()};
        w.prepare(env);
        env.fail_nth(call, n, EIO);
        const Status written = w.run(env, folder_.get());
        if (written.ok()) {
          EXPECT_EQ(slurp(file()), Write::kNew);
          EXPECT_EQ(names_in(dir_.path() / "f"), std::vector<std::string>{"song.flac"});
        } else {
          EXPECT_EQ(written.error(), std::strerror(EIO));
          EXPECT_EQ(names_in(dir_.path() / "f"), only_target());
          if (w.naming == Naming::kReplace) {
            EXPECT_EQ(slurp(file()), Write::kOld);
            EXPECT_EQ(mode_of(file()), 0640u);
          }
        }
      }
      reset();
      {
        FaultInjectionEnv env{fs::system_env()};
        w.prepare(env);
        env.crash_after_nth(call, n);
        (void)w.run(env, folder_.get());
      }
      const bool named_now = stdfs::exists(file());
      if (named_now) {
        const std::string after = slurp(file());
        EXPECT_TRUE(after == Write::kOld || after == Write::kNew) << after;
      } else {
        EXPECT_EQ(w.naming, Naming::kNoReplace);
      }
      // The next run sweeps what the crash left.
      sweep_temporaries(folder_.get(), system_env());
      EXPECT_EQ(names_in(dir_.path() / "f"),
                named_now ? std::vector<std::string>{"song.flac"} : std::vector<std::string>{});
    }
  }
  // The unnamed road names the file once (linkat); the named one never links.
  EXPECT_EQ(counting.count(FsCall::kLink), w.named ? 0 : 1);
}

// The hook runs right before the file takes its name, with the old file still in place; its
// refusal is the commit's error and leaves the old file alone.
TEST_P(Commit, TheHookBeforeTheRenameMayRefuseIt) {
  const Write& w = GetParam();
  for (bool refuse : {true, false}) {
    reset();
    FaultInjectionEnv env{fs::system_env()};
    w.prepare(env);
    int calls = 0;
    const Status s = w.run(env, folder_.get(), [&]() -> Status {
      ++calls;
      EXPECT_EQ(slurp(file()), w.naming == Naming::kReplace ? Write::kOld : "");
      if (refuse) return Error{"the file changed on disk while it was edited"};
      return ok_status();
    });
    EXPECT_EQ(calls, 1);
    if (refuse) {
      EXPECT_EQ(s.error(), "the file changed on disk while it was edited");
      EXPECT_EQ(names_in(dir_.path() / "f"), only_target());
      if (w.naming == Naming::kReplace) {
        EXPECT_EQ(slurp(file()), Write::kOld);
      }
    } else {
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(slurp(file()), Write::kNew);
    }
  }
}

// Where the target's folder lies on another file system (EXDEV, injected where the temporary
// is linked or renamed), the bytes go to a copy there, with the kept attributes.
TEST_P(Commit, AnotherFileSystemGetsACopy) {
  const Write& w = GetParam();
  reset();
  FaultInjectionEnv env{fs::system_env()};
  w.prepare(env);
  env.fail_nth(w.named ? (w.naming == Naming::kReplace ? FsCall::kRename : FsCall::kRenameNoReplace)
                       : FsCall::kLink,
               1, EXDEV);
  const Status s = w.run(env, folder_.get());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(slurp(file()), Write::kNew);
  EXPECT_EQ(names_in(dir_.path() / "f"), std::vector<std::string>{"song.flac"});
  if (w.naming == Naming::kReplace) {
    EXPECT_EQ(mode_of(file()), 0640u);
  }
  EXPECT_GE(env.count(FsCall::kRead), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Commit,
    ::testing::Values(Write{false, Naming::kReplace}, Write{true, Naming::kReplace},
                      Write{false, Naming::kNoReplace}, Write{true, Naming::kNoReplace}),
    [](const auto& info) {
      return std::string(info.param.named ? "Named" : "Unnamed") +
             (info.param.naming == Naming::kReplace ? "Replacing" : "NotReplacing");
    });

// A name that is taken: kNoReplace fails and changes nothing; kReplace replaces a link standing at
// the name instead of following it. A dropped temporary leaves nothing.
TEST(TempFile, NamesTakenLinksAtTheNameAndDroppedFiles) {
  test_support::TempDir dir;
  put(dir.path() / "real.flac", "real");
  stdfs::create_symlink("real.flac", dir.path() / "link.flac");
  UniqueFd folder = open_folder(dir.path());
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    FaultInjectionEnv env{fs::system_env()};
    if (named) env.refuse_unnamed_files();
    {
      Result<TempFile> taken = TempFile::create(folder.get(), env);
      ASSERT_TRUE(taken.ok()) << taken.error();
      ASSERT_TRUE(taken->write("new").ok());
      EXPECT_EQ(taken->commit(folder.get(), "link.flac", Naming::kNoReplace).error(),
                std::strerror(EEXIST));
    }
    EXPECT_EQ(slurp(dir.path() / "real.flac"), "real");
    EXPECT_TRUE(stdfs::is_symlink(dir.path() / "link.flac"));
    {
      Result<TempFile> dropped = TempFile::create(folder.get(), env);
      ASSERT_TRUE(dropped.ok());
      ASSERT_TRUE(dropped->write("never named").ok());
      EXPECT_EQ(names_in(dir.path()).size(), named ? 3u : 2u);
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.flac", "real.flac"}));
  }
  Result<TempFile> over = TempFile::create(folder.get(), system_env());
  ASSERT_TRUE(over.ok());
  ASSERT_TRUE(over->write("new").ok());
  ASSERT_TRUE(over->commit(folder.get(), "link.flac", Naming::kReplace).ok());
  EXPECT_FALSE(stdfs::is_symlink(dir.path() / "link.flac"));
  EXPECT_EQ(slurp(dir.path() / "link.flac"), "new");
  EXPECT_EQ(slurp(dir.path() / "real.flac"), "real");
  EXPECT_EQ(over->commit(folder.get(), "x", Naming::kReplace).error(), "already committed");
}

// An append-only folder takes new names and never lets one go: no temporary may take a name of
// its own there. A replacing commit and the named fallback fail before making one, carrying the
// errno value; a commit that only adds the name still works; the folder keeps what it held.
TEST(TempFile, AnAppendOnlyFolderIsLeftNoNameItCannotRemove) {
  test_support::TempDir dir;
  const stdfs::path folder_path = dir.path() / "appending";
  stdfs::create_directories(folder_path);
  put(folder_path / "song.flac", "old");
  UniqueFd folder = open_folder(folder_path);
  int flags = 0;
  if (::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    GTEST_SKIP() << "this file system has no inode flags: " << std::strerror(errno);
  }
  const int appending = flags | FS_APPEND_FL;
  if (::ioctl(folder.get(), FS_IOC_SETFLAGS, &appending) != 0) {
    GTEST_SKIP() << "cannot make a folder append-only here (needs CAP_LINUX_IMMUTABLE): "
                 << std::strerror(errno);
  }
  struct Outcome {
    Status replacing, named_create, adding;
    std::vector<std::string> names;
  } got;
  {
    FaultInjectionEnv env{fs::system_env()};
    Result<TempFile> file = TempFile::create(folder.get(), env);
    got.replacing = file.ok() ? file->write("new") : std::move(file).take_error();
    if (got.replacing.ok())
      got.replacing = file->commit(folder.get(), "song.flac", Naming::kReplace);
  }
  {
    FaultInjectionEnv env{fs::system_env()};
    env.refuse_unnamed_files();
    Result<TempFile> file = TempFile::create(folder.get(), env);
    got.named_create = file.ok() ? ok_status() : std::move(file).take_error();
  }
  {
    Result<TempFile> file = TempFile::create(folder.get(), system_env());
    got.adding = file.ok() ? file->write("added") : std::move(file).take_error();
    if (got.adding.ok()) got.adding = file->commit(folder.get(), "added.flac", Naming::kNoReplace);
  }
  got.names = names_in(folder_path);
  (void)::ioctl(folder.get(), FS_IOC_SETFLAGS, &flags);

  ASSERT_FALSE(got.replacing.ok());
  EXPECT_EQ(got.replacing.error(), std::strerror(EPERM));
  EXPECT_EQ(got.replacing.error_number(), EPERM);
  ASSERT_FALSE(got.named_create.ok());
  EXPECT_EQ(got.named_create.error_number(), EPERM);
  EXPECT_TRUE(got.adding.ok()) << got.adding.error();
  EXPECT_EQ(got.names, (std::vector<std::string>{"added.flac", "song.flac"}));
  EXPECT_EQ(slurp(folder_path / "song.flac"), "old");
}

// The named fallback keeps its own descriptor of the folder, made through the environment.
TEST(TempFile, TheFoldersOwnDescriptorIsMadeThroughTheEnvironment) {
  test_support::TempDir dir;
  UniqueFd folder = open_folder(dir.path());
  FaultInjectionEnv env{fs::system_env()};
  env.refuse_unnamed_files();
  env.fail_nth(FsCall::kOpen, 1, EMFILE);
  Result<TempFile> file = TempFile::create(folder.get(), env);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), std::strerror(EMFILE));
  EXPECT_EQ(file.error_number(), EMFILE);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A real second file system (tmpfs at /dev/shm beside the test folder's): the temporary made
// there is copied into the target's folder with the old file's mode and extended attributes.
TEST(TempFile, CopiesIntoTheTargetsFileSystem) {
  test_support::TempDir dir;
  char shm_template[] = "/dev/shm/vedided-test-XXXXXX";
  if (::mkdtemp(shm_template) == nullptr) GTEST_SKIP() << "no /dev/shm: " << std::strerror(errno);
  const stdfs::path shm = shm_template;
  struct stat a {
  }, b{};
  ::stat(shm.c_str(), &a);
  ::stat(dir.path().c_str(), &b);
  if (a.st_dev == b.st_dev) {
    stdfs::remove_all(shm);
    GTEST_SKIP() << "/dev/shm is on the test folder's file system";
  }
  put(dir.path() / "song.flac", "old");
  ::chmod((dir.path() / "song.flac").c_str(), 0604);
  const bool xattr = ::setxattr((dir.path() / "song.flac").c_str(), "user.rating", "5", 1, 0) == 0;
  {
    UniqueFd staging = open_folder(shm), target = open_folder(dir.path());
    Result<TempFile> file = TempFile::create(staging.get(), system_env());
    ASSERT_TRUE(file.ok()) << file.error();
    UniqueFd old(::open((dir.path() / "song.flac").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file->keep_attributes_of(old.get()).ok());
    ASSERT_TRUE(file->write(std::string(300000, 'n')).ok());
    const Status s = file->commit(target.get(), "song.flac", Naming::kReplace);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  EXPECT_EQ(slurp(dir.path() / "song.flac"), std::string(300000, 'n'));
  EXPECT_EQ(mode_of(dir.path() / "song.flac"), 0604u);
  if (xattr) {
    char value[4] = {};
    EXPECT_EQ(::getxattr((dir.path() / "song.flac").c_str(), "user.rating", value, sizeof value),
              1);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"song.flac"});
  EXPECT_TRUE(stdfs::is_empty(shm));
  stdfs::remove_all(shm);
}

// Writes "new" over `dir`/song.flac through a TempFile, keeping the old file's attributes.
void replace_keeping(const stdfs::path& dir) {
  UniqueFd folder = open_folder(dir);
  ASSERT_GE(folder.get(), 0) << std::strerror(errno);
  Result<TempFile> file = TempFile::create(folder.get(), system_env());
  ASSERT_TRUE(file.ok()) << file.error();
  UniqueFd old(::openat(folder.get(), "song.flac", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(old.get(), 0) << std::strerror(errno);
  ASSERT_TRUE(file->keep_attributes_of(old.get()).ok()) << file->status().error();
  ASSERT_TRUE(file->write("new").ok());
  const Status s = file->commit(folder.get(), "song.flac", Naming::kReplace);
  ASSERT_TRUE(s.ok()) << s.error();
}

// Mode, owner and group, an extended attribute and the nodump flag carry over.
TEST(TempFile, KeepsTheReplacedFilesAttributes) {
  test_support::TempDir dir;
  const stdfs::path song = dir.path() / "song.flac";
  put(song, "old");
  ::chmod(song.c_str(), 0640);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(song.c_str(), 1234, 4321), 0);
  }
  const bool xattr = ::setxattr(song.c_str(), "user.rating", "5", 1, 0) == 0;
  bool nodump = false;
  {
    UniqueFd fd(::open(song.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_NODUMP_FL;
      nodump = ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  replace_keeping(dir.path());
  EXPECT_EQ(slurp(song), "new");
  struct stat st {};
  ASSERT_EQ(::stat(song.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
  if (xattr) {
    char value[4] = {};
    EXPECT_EQ(::getxattr(song.c_str(), "user.rating", value, sizeof value), 1);
    EXPECT_EQ(value[0], '5');
  }
  UniqueFd fd(::open(song.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (nodump && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
    EXPECT_NE(flags & FS_NODUMP_FL, 0);
  }
  if (!xattr || !nodump || !root) {
    GTEST_SKIP() << "checked only in part: the test folder's file system "
                 << (!xattr ? "has no user extended attributes" : "")
                 << (!nodump ? " has no inode flags" : "") << (!root ? " (not root)" : "");
  }
}

// A member of the file's group who is not its owner: the owner cannot be kept, the group is.
TEST(TempFile, KeepsTheGroupWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the fixture another owner";
  test_support::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const stdfs::path folder = dir.path() / "music";
  stdfs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const stdfs::path song = folder / "song.flac";
  put(song, "old");
  ASSERT_EQ(::chown(song.c_str(), 1234, 4321), 0);
  ASSERT_EQ(::chmod(song.c_str(), 0640), 0);
  stdfs::create_directories(folder / "handoff");
  const test_support::UnprivilegedIds ids = test_support::unprivileged_ids();
  const std::string not_run =
      test_support::as_unprivileged(folder / "handoff", [&] { replace_keeping(folder); }, {4321});
  if (!not_run.empty()) GTEST_SKIP() << not_run;
  EXPECT_EQ(slurp(song), "new");
  struct stat st {};
  ASSERT_EQ(::stat(song.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ids.uid);
  EXPECT_EQ(st.st_gid, 4321u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The attributes of what stands at a name: a file the process may not read gives its mode all
// the same; a link there is not followed; nothing there leaves the default.
TEST(TempFile, KeepsAttributesAtANameWithoutFollowingOrReadingIt) {
  test_support::TempDir dir;
  put(dir.path() / "unreadable.flac", "old");
  ::chmod((dir.path() / "unreadable.flac").c_str(), 0200);
  put(dir.path() / "target.flac", "old");
  ::chmod((dir.path() / "target.flac").c_str(), 0600);
  stdfs::create_symlink("target.flac", dir.path() / "link.flac");
  const std::string not_run = test_support::as_unprivileged(dir.path(), [&] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct Case {
      const char* name;
      mode_t mode;
    } cases[] = {
        {"unreadable.flac", 0200},
        {"link.flac", 0644 & ~mask},
        {"absent.flac", 0644 & ~mask},
    };
    UniqueFd folder = open_folder(dir.path());
    for (const Case& c : cases) {
      Result<TempFile> file = TempFile::create(folder.get(), system_env());
      ASSERT_TRUE(file.ok()) << file.error();
      ASSERT_TRUE(file->keep_attributes_at(folder.get(), c.name).ok()) << c.name;
      ASSERT_TRUE(file->write("new").ok());
      ASSERT_TRUE(
          file->commit(folder.get(), std::string("new-") + c.name, Naming::kNoReplace).ok());
      EXPECT_EQ(mode_of(dir.path() / (std::string("new-") + c.name)), c.mode) << c.name;
    }
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Only names of exactly the temporaries' form go, and only once their writer is gone.
TEST(TempSweep, TakesOnlyDeadTemporariesOfTheExactForm) {
  test_support::TempDir dir;
  const pid_t dead = gone_process();
  ASSERT_GT(dead, 0);
  UniqueFd folder = open_folder(dir.path());
  FaultInjectionEnv named{fs::system_env()};
  named.refuse_unnamed_files();
  Result<TempFile> live = TempFile::create(folder.get(), named);  // a live writer of this process
  ASSERT_TRUE(live.ok());
  const std::string live_name = names_in(dir.path()).at(0);
  struct Case {
    std::string name;
    bool swept;
  } cases[] = {
      {"song.flac.tmp-2024-12-31", false},
      {"song.flac.tmp-20241231-1-1", false},
      {"song.flac.tmp-" + std::to_string(dead) + "-0-1", false},
      {".vedided-upload-4000000-7", false},
      {".vedided-upload-" + std::to_string(dead) + "-0", false},
      {".vedided-staged-" + std::to_string(dead) + "-0", false},
      {".vedided-download-" + std::to_string(dead) + "-7", false},
      {".vedided-tmp-123-XYZ", false},
      {temp_name(dead, "0123456789abcde"), false},    // 15 digits
      {temp_name(dead, "0123456789abcdef0"), false},  // 17 digits
      {temp_name(dead, "0123456789ABCDEF"), false},   // upper case
      {temp_name(dead, "0123456789abcdeg"), false},
      {temp_name(dead) + ".bak", false},
      {".vedided-tmp-0" + std::to_string(dead) + "-0123456789abcdef", false},
      {temp_name(99999999), false},  // beyond any process id
      {temp_name(0), false},
      {temp_name(::getppid()), false},  // a running process
      {live_name, false},
      {temp_name(dead), true},
      {temp_name(::getpid(), "fedcba9876543210"), true},  // this process, no writer owns it
  };
  for (const Case& c : cases) put(dir.path() / c.name, "left");
  // A folder and a link of the form are not files to remove.
  const std::string dead_folder = temp_name(dead, "aaaaaaaaaaaaaaaa");
  const std::string dead_link = temp_name(dead, "bbbbbbbbbbbbbbbb");
  stdfs::create_directory(dir.path() / dead_folder);
  stdfs::create_symlink(cases[0].name, dir.path() / dead_link);
  sweep_temporaries(folder.get(), system_env());
  std::vector<std::string> kept = {dead_folder, dead_link};
  for (const Case& c : cases) {
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(dir.path() / c.name)), !c.swept) << c.name;
    if (!c.swept && std::find(kept.begin(), kept.end(), c.name) == kept.end())
      kept.push_back(c.name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  ASSERT_TRUE(live->commit(folder.get(), "song.flac", Naming::kReplace).ok());
}

// A process of another user that runs answers EPERM to kill(pid, 0): its temporary stays.
TEST(TempSweep, KeepsTheTemporaryOfAnotherUsersRunningProcess) {
  test_support::TempDir dir;
  put(dir.path() / temp_name(1), "left");  // init runs as root
  const std::string not_run = test_support::as_unprivileged(dir.path(), [&] {
    if (::kill(1, 0) == 0 || errno != EPERM) return;  // not another user's process here
    UniqueFd folder = open_folder(dir.path());
    sweep_temporaries(folder.get(), system_env());
    EXPECT_TRUE(stdfs::exists(dir.path() / temp_name(1)));
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A run sweeps a folder at its first named temporary or first commit there, and not again:
// never on every save.
TEST(TempSweep, OncePerFolderAndRun) {
  test_support::TempDir dir;
  const pid_t dead = gone_process();
  ASSERT_GT(dead, 0);
  UniqueFd folder = open_folder(dir.path());
  auto save = [&](FaultInjectionEnv& run) {
    Result<TempFile> file = TempFile::create(folder.get(), run);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write("x").ok());
    ASSERT_TRUE(file->commit(folder.get(), "store.json", Naming::kReplace).ok());
  };
  FaultInjectionEnv run{fs::system_env()};
  put(dir.path() / temp_name(dead, "1111111111111111"), "left");
  save(run);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
  put(dir.path() / temp_name(dead, "2222222222222222"), "left");
  const int lists = run.count(FsCall::kList);
  save(run);
  save(run);
  EXPECT_EQ(run.count(FsCall::kList), lists);
  EXPECT_EQ(names_in(dir.path()).size(), 2u);

  FaultInjectionEnv next_run{
      fs::system_env()};  // the first named temporary of a run sweeps as well
  next_run.refuse_unnamed_files();
  Result<TempFile> pending = TempFile::create(folder.get(), next_run);
  ASSERT_TRUE(pending.ok());
  std::vector<std::string> names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "store.json");
  EXPECT_EQ(temp_name_writer(names[0]), ::getpid());
}

}  // namespace
}  // namespace vedided::fs
