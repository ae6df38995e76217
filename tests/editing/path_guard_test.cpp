/*
 * Checks with_path_under_root, which resolves a path sent by the page, holds it against the
 * library root and runs a body with the result only if the path is accepted. The tests use real
 * files and links, since the decision rests on the resolved path and not on its spelling. They
 * also fix the order of failures, with resolving before any look at the root, and that the root
 * stays locked until the body returns.
 */
#include "editing/path_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

using test_support::put;
using test_support::TempDir;
using ::testing::HasSubstr;

// One path and its outcome: no error means the body must run, otherwise the error must contain
// this text and the body must not run.
struct GuardCase {
  const char* name;
  std::string page_path;  // below the temporary folder
  std::optional<std::string> error;
};

TEST(PathGuard, HoldsPagePathsAgainstTheRootByComponent) {
  TempDir tmp;
  // The temporary folder may itself be reached through a link, so it is resolved first; otherwise
  // the comparisons of g.root and of the relative paths could fail for a correct guard.
  const auto base = std::filesystem::canonical(tmp.path());
  put(base / "music" / "Album" / "a.mp3", "a");
  // As plain text, ".../music2/b.mp3" begins with ".../music", so a prefix test on the string
  // would accept it; comparing whole components refuses it.
  put(base / "music2" / "b.mp3", "b");
  put(base / "outside" / "c.mp3", "c");
  // One link in each direction, to show that a path is judged by where it leads: link.mp3 lies in
  // the root but is refused, in.mp3 lies outside but is accepted.
  std::filesystem::create_symlink(base / "outside" / "c.mp3", base / "music" / "link.mp3");
  std::filesystem::create_symlink(base / "music" / "Album" / "a.mp3", base / "outside" / "in.mp3");

  const GuardCase cases[] = {
      {"below the root", "music/Album/a.mp3", std::nullopt},
      {"the root itself", "music", kPathIsLibraryRoot},
      {"a folder below the root", "music/Album", kPathIsFolder},
      {"the root through dot-dot", "music/Album/..", kPathIsLibraryRoot},
      {"dot-dot that stays inside", "music/Album/../Album/a.mp3", std::nullopt},
      {"a sibling with a longer name", "music2/b.mp3", kPathNotUnderRoot},
      {"dot-dot out of the root", "music/../outside/c.mp3", kPathNotUnderRoot},
      {"a link out of the root", "music/link.mp3", kPathNotUnderRoot},
      {"a link from outside into the root", "outside/in.mp3", std::nullopt},
      {"missing file", "music/none.mp3", "canonicalize failed: "},
  };
  shell::AppState state;
  ASSERT_TRUE(state.library_root.set(base / "music").ok());
  for (const auto& c : cases) {
    // Reset for each case, so that a refusal which still ran the body would be noticed.
    bool ran = false;
    auto r = with_path_under_root(state, (base / c.page_path).string(),
                                  [&](const GuardedPath& g) -> Result<std::string> {
                                    ran = true;
                                    EXPECT_EQ(g.root, base / "music");
                                    EXPECT_EQ(g.text, g.path.string());
                                    return g.path.lexically_relative(base).string();
                                  });
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_THAT(r.error(), HasSubstr(*c.error)) << c.name;
      EXPECT_FALSE(ran) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_TRUE(ran) << c.name;
    }
  }
}

// Uses one path that exists and one that doesn't against a root that was never set, then against a
// poisoned one. An unset root and a poisoned one have to give different errors.
TEST(PathGuard, RootStateFailuresComeAfterCanonicalisation) {
  TempDir tmp;
  put(tmp.path() / "a.mp3", "a");
  auto body = [](const GuardedPath&) -> Result<int> { return 1; };

  shell::AppState unset;
  auto r = with_path_under_root(unset, (tmp.path() / "a.mp3").string(), body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kLibraryRootNotSet);
  // A missing file is reported before the root is looked at.
  r = with_path_under_root(unset, (tmp.path() / "none.mp3").string(), body);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("canonicalize failed: "));

  shell::AppState poisoned;
  poisoned.library_root.poison();
  r = with_path_under_root(poisoned, (tmp.path() / "a.mp3").string(), body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "state poisoned");
}

TEST(PathGuard, RootStaysLockedWhileTheBodyRuns) {
  TempDir tmp;
  put(tmp.path() / "a.mp3", "a");
  shell::AppState state;
  ASSERT_TRUE(state.library_root.set(std::filesystem::canonical(tmp.path())).ok());
  std::atomic<bool> other_read{false};
  std::thread other;
  auto r = with_path_under_root(state, (tmp.path() / "a.mp3").string(),
                                [&](const GuardedPath&) -> Result<bool> {
                                  // The reader starts while the body runs and should block in
                                  // get() until the guard lets the root go.
                                  other = std::thread([&] {
                                    (void)state.library_root.get();
                                    other_read = true;
                                  });
                                  // Gives the reader time to get through if the root were not
                                  // locked. A slow machine can only hide such a fault, not make a
                                  // correct guard fail, since a blocked reader leaves the flag
                                  // false however long this takes.
                                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  return other_read.load();
                                });
  // The join has to wait until the guard has returned: inside the body it would wait for a thread
  // that itself waits for the lock. It also comes before the assertions, because a failed ASSERT
  // returns, and destroying a thread not yet joined ends the process.
  other.join();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r) << "a reader of the root got through while the command held it";
  EXPECT_TRUE(other_read);
}

}  // namespace
}  // namespace vedided::editing
