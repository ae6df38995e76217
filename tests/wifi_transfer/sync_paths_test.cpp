// The two guards that the transfer handlers call between a peer's transfer-relative path and the
// disk, resolve_read_target (downloads) and resolve_write_target (uploads), over one table of
// cases in a temporary library with links in and out of it: what resolves and to which file,
// what is refused, and that nothing is ever created outside the root.
#include "wifi_transfer/sync_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/write_target.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::TempDir;

// The file an open descriptor or a path stands for.
struct Inode {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Inode&) const = default;
};
std::optional<Inode> inode_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}
std::optional<Inode> inode_of(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Inode{st.st_dev, st.st_ino};
}

// Every entry below `dir`, for the check that nothing appears there.
std::vector<std::string> tree(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
    out.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a guard must answer: a refusal (the whole text, or its start when it ends in ": ") or,
// on success, the place under the root (relative, "" for the root itself).
struct Expect {
  std::string error;
  std::string place;
  static Expect refused(std::string error) { return {std::move(error), ""}; }
  static Expect at(std::string place) { return {"", std::move(place)}; }
};

struct Case {
  std::string rel;
  Expect read;
  // Write mode: the folder the file goes into and the name in it.
  Expect write_folder;
  std::string write_name;
};

class SyncPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::canonical(tmp_.path()) / "Music";
    outside_ = stdfs::canonical(tmp_.path()) / "outside";
    stdfs::create_directories(root_ / "music");
    put(root_ / "music" / "a.mp3", "a");
    put(root_ / "file", "x");
    stdfs::create_directories(outside_);
    put(outside_ / "secret.mp3", "s");
    stdfs::create_directories(tmp_.path() / "Music2");
    put(tmp_.path() / "Music2" / "b.mp3", "b");
    stdfs::create_directory_symlink(outside_, root_ / "out");
    stdfs::create_directory_symlink(tmp_.path() / "Music2", root_ / "sib");
    stdfs::create_symlink(outside_ / "secret.mp3", root_ / "music" / "link.mp3");
    stdfs::create_symlink(root_ / "music" / "a.mp3", root_ / "music" / "inner.mp3");
  }

  static bool matches(const std::string& got, const std::string& want) {
    if (want.ends_with(": ")) return got.rfind(want, 0) == 0;
    return got == want;
  }

  void check_read(const Case& c) {
    Result<UniqueFd> found = resolve_read_target(root_, c.rel, fs::system_env());
    if (!c.read.error.empty()) {
      ASSERT_FALSE(found.ok()) << "read resolved";
      EXPECT_TRUE(matches(found.error(), c.read.error)) << found.error();
      return;
    }
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(inode_of(found->get()), inode_of(root_ / c.read.place));
  }

  void check_write(const Case& c) {
    Result<WriteTarget> target = resolve_write_target(root_, c.rel, fs::system_env());
    if (!c.write_folder.error.empty()) {
      ASSERT_FALSE(target.ok()) << "write resolved";
      EXPECT_TRUE(matches(target.error(), c.write_folder.error)) << target.error();
      return;
    }
    ASSERT_TRUE(target.ok()) << target.error();
    // The path the log lines show: the root joined with the cleaned path.
    std::string cleaned = c.rel;
    for (char& ch : cleaned) {
      if (ch == '\\') ch = '/';
    }
    cleaned.erase(0, cleaned.find_first_not_of('/'));
    EXPECT_EQ(target->path, root_ / cleaned);
    EXPECT_EQ(inode_of(target->folder.get()), inode_of(root_ / c.write_folder.place));
    EXPECT_EQ(target->name, c.write_name);
  }

  TempDir tmp_;
  stdfs::path root_, outside_;
};

TEST_F(SyncPaths, TheHandlersGuardsResolveOrRefuseEachPath) {
  const std::string escape = "path escape blocked";
  const std::string not_found = "canonicalize file failed: ";
  const std::string long_name(256, 'n');
  const std::vector<Case> cases = {
      {"", Expect::refused("invalid path"), Expect::refused("invalid path"), ""},
      {"/", Expect::refused("invalid path"), Expect::refused("invalid path"), ""},
      {"///", Expect::refused("invalid path"), Expect::refused("invalid path"), ""},
      {"\\", Expect::refused("invalid path"), Expect::refused("invalid path"), ""},
      {std::string("a\0b", 3), Expect::refused("invalid path"), Expect::refused("invalid path"),
       ""},
      // Backslashes are separators and leading ones go.
      {"\\music\\a.mp3", Expect::at("music/a.mp3"), Expect::at("music"), "a.mp3"},
      // The root itself lies under itself.
      {".", Expect::at(""), Expect::at(""), ""},
      // A link that stays inside is followed: the write goes to its target.
      {"music/inner.mp3", Expect::at("music/a.mp3"), Expect::at("music"), "a.mp3"},
      {"../a.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      {"music/../../a.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      {"C:/a.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      {"C:name/x", Expect::refused(escape), Expect::refused(escape), ""},
      // Links out of the root: to a folder, to a sibling folder that shares the root's name as a
      // prefix, and to a file.
      {"out/secret.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      {"sib/b.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      {"music/link.mp3", Expect::refused(escape), Expect::refused(escape), ""},
      // Missing folders behind a link that leads out are never made.
      {"out/new/deeper/x.mp3", Expect::refused(not_found), Expect::refused(escape), ""},
      // A file not there yet: nothing to read; the write is given its place.
      {"missing.mp3", Expect::refused(not_found), Expect::at(""), "missing.mp3"},
      {"new/sub/a.mp3", Expect::refused(not_found), Expect::at("new/sub"), "a.mp3"},
      // A file where a folder must be.
      {"file/a.mp3", Expect::refused(not_found),
       Expect::refused("create dir failed: Not a directory"), ""},
      // A name too long for the file system: nothing to read, and left for the write to report.
      {long_name, Expect::refused(not_found + "File name too long"), Expect::at(""), long_name},
      // A folder on the way that cannot be made: its name is too long.
      {long_name + "/x.mp3", Expect::refused(not_found + "File name too long"),
       Expect::refused("create dir failed: File name too long"), ""},
      {"new/" + long_name + "/x.mp3", Expect::refused(not_found),
       Expect::refused("create dir failed: File name too long"), ""},
  };
  const std::vector<std::string> outside_before = tree(outside_);
  for (const Case& c : cases) {
    SCOPED_TRACE("rel '" + c.rel + "'");
    check_read(c);
    check_write(c);
    // The file itself is neither looked at nor made by either guard.
    EXPECT_FALSE(stdfs::exists(root_ / "missing.mp3"));
    EXPECT_FALSE(stdfs::exists(root_ / "new" / "sub" / "a.mp3"));
  }
  EXPECT_EQ(tree(outside_), outside_before);
  // Write mode made the folders on the way.
  EXPECT_TRUE(stdfs::is_directory(root_ / "new" / "sub"));
}

// A root that is gone, or that was swapped for a link, is refused in both modes; the name is
// vetted first.
TEST_F(SyncPaths, ARootThatIsGoneOrALinkIsRefused) {
  stdfs::create_directory_symlink(root_, tmp_.path() / "Link");
  for (const stdfs::path& root : {root_ / "none", stdfs::path(tmp_.path() / "Link")}) {
    SCOPED_TRACE(root.string());
    EXPECT_EQ(resolve_read_target(root, "music/a.mp3", fs::system_env())
                  .error()
                  .rfind("canonicalize root failed: ", 0),
              0u);
    EXPECT_EQ(resolve_write_target(root, "music/b.mp3", fs::system_env())
                  .error()
                  .rfind("canonicalize root failed: ", 0),
              0u);
    EXPECT_EQ(resolve_read_target(root, "/", fs::system_env()).error(), "invalid path");
    EXPECT_EQ(resolve_write_target(root, "", fs::system_env()).error(), "invalid path");
  }
  EXPECT_FALSE(stdfs::exists(root_ / "music" / "b.mp3"));
}

}  // namespace
}  // namespace vedided::wifi
