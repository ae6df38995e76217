// The application data folder: the portable marker rules and the roaming folder.
#include "shell/data_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_support/temp_dir.h"

namespace vedided::shell {
namespace {

namespace stdfs = std::filesystem;

// Runs each test inside a fresh working directory and restores the old one.
class DataDir : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is saved before it is
  // changed. The roaming folder is deliberately not created, which lets the tests see whether
  // resolve_data_dir made it.
  void SetUp() override {
    old_cwd_ = stdfs::current_path();
    cwd_ = tmp_.path() / "cwd";
    exe_dir_ = tmp_.path() / "bin";
    roaming_ = tmp_.path() / "home" / ".config";
    stdfs::create_directories(cwd_);
    stdfs::create_directories(exe_dir_);
    stdfs::current_path(cwd_);
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary folder
  // by the time tmp_ goes away.
  void TearDown() override { stdfs::current_path(old_cwd_); }

  // The executable path names a file that is never created, so only its folder matters to these
  // tests. Without roaming, the field is left unset, not set to an empty path.
  DataDirSources sources(bool with_roaming = true) const {
    DataDirSources s;
    s.executable = exe_dir_ / "vedided";
    if (with_roaming) s.roaming = roaming_;
    return s;
  }
  // Truncates an existing file, and the parent folder must already exist: a failed open is silent
  // here.
  static void touch(const stdfs::path& p) { std::ofstream(p).put('x'); }

  test_support::TempDir tmp_;
  stdfs::path old_cwd_, cwd_, exe_dir_, roaming_;
};

TEST_F(DataDir, PortableMarkersGiveTheRelativeDataFolderInTheWorkingDirectory) {
  struct Case {
    const char* what;
    bool file_in_cwd, folder_in_cwd, beside_exe;
  };
  const Case cases[] = {
      {"file in the working directory", true, false, false},
      {"folder in the working directory", false, true, false},
      {"marker beside the executable only", false, false, true},
      {"markers in both places", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so the traces of the previous round are removed first.
    // remove_all accepts a path that does not exist.
    stdfs::remove_all(cwd_ / "portable");
    stdfs::remove_all(cwd_ / "data");
    stdfs::remove_all(exe_dir_ / "portable");
    if (c.file_in_cwd) touch(cwd_ / "portable");
    if (c.folder_in_cwd) stdfs::create_directory(cwd_ / "portable");
    if (c.beside_exe) touch(exe_dir_ / "portable");

    stdfs::path dir = resolve_data_dir(sources());
    // The result is the relative path, not cwd_ / "data", so what it refers to depends on the
    // working directory at the time of use.
    EXPECT_EQ(dir, stdfs::path("data"));
    EXPECT_TRUE(stdfs::is_directory(cwd_ / "data"));
    // A marker beside the executable selects the portable mode but not the place: the folder still
    // appears in the working directory.
    EXPECT_FALSE(stdfs::exists(exe_dir_ / "data"));
    EXPECT_FALSE(stdfs::exists(roaming_));
  }
}

TEST_F(DataDir, PortableDataFolderIsCreatedWithoutParentsAndAFileNamedDataIsReturned) {
  touch(cwd_ / "portable");
  // A regular file occupies the name, so no folder can be made there. The path is returned all the
  // same and the file is left as it is.
  touch(cwd_ / "data");
  EXPECT_EQ(resolve_data_dir(sources()), stdfs::path("data"));
  EXPECT_TRUE(stdfs::is_regular_file(cwd_ / "data"));
}

TEST_F(DataDir, UnknownExecutableSkipsTheSecondMarkerTest) {
  // This marker would select "data" if it were found, so getting the roaming folder proves that it
  // was not looked at.
  touch(exe_dir_ / "portable");
  DataDirSources s = sources();
  s.executable.reset();
  EXPECT_EQ(resolve_data_dir(s), roaming_ / "Vedided");
  s.executable = stdfs::path("vedided");  // no parent folder
  EXPECT_EQ(resolve_data_dir(s), roaming_ / "Vedided");
}

TEST_F(DataDir, WithoutAMarkerTheProductFolderIsCreatedWithItsParents) {
  // Neither "home" nor ".config" exists yet, so the whole chain has to be created.
  stdfs::path dir = resolve_data_dir(sources());
  EXPECT_EQ(dir, roaming_ / "Vedided");
  EXPECT_TRUE(stdfs::is_directory(dir));
  EXPECT_FALSE(stdfs::exists(cwd_ / "data"));
}

TEST_F(DataDir, AnExistingProductFolderIsReturnedUntouched) {
  stdfs::create_directories(roaming_ / "Vedided");
  touch(roaming_ / "Vedided" / "settings.json");
  // Adding or removing an entry changes a folder's modification time, so an equal time shows that
  // nothing was created directly inside it.
  auto before = stdfs::last_write_time(roaming_ / "Vedided");
  EXPECT_EQ(resolve_data_dir(sources()), roaming_ / "Vedided");
  EXPECT_EQ(stdfs::last_write_time(roaming_ / "Vedided"), before);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(roaming_), stdfs::directory_iterator()), 1);
}

TEST_F(DataDir, WithoutARoamingFolderTheProductFolderGoesIntoTheWorkingDirectory) {
  stdfs::path dir = resolve_data_dir(sources(/*with_roaming=*/false));
  // Paths compare element by element, so "./Vedided" is not equal to a plain "Vedided"; the
  // leading dot is part of the expected result.
  EXPECT_EQ(dir, stdfs::path(".") / "Vedided");
  EXPECT_TRUE(stdfs::is_directory(cwd_ / "Vedided"));
}

TEST_F(DataDir, FailedCreationIsNotReported) {
  touch(tmp_.path() / "home");  // a file where the roaming folder's parent should be
  EXPECT_EQ(resolve_data_dir(sources()), roaming_ / "Vedided");
  // With a file in place of a parent folder, exists reports false and does not throw.
  EXPECT_FALSE(stdfs::exists(roaming_));
}

TEST_F(DataDir, EachCallLooksAgain) {
  // This call creates the roaming product folder, yet the marker added next still wins, and moving
  // to a folder without a marker switches back. Nothing is remembered between calls.
  EXPECT_EQ(resolve_data_dir(sources()), roaming_ / "Vedided");
  touch(cwd_ / "portable");
  EXPECT_EQ(resolve_data_dir(sources()), stdfs::path("data"));
  stdfs::path other = tmp_.path() / "elsewhere";
  stdfs::create_directory(other);
  stdfs::current_path(other);
  EXPECT_EQ(resolve_data_dir(sources()), roaming_ / "Vedided");
}

// The system sources: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
TEST(DataDirSystem, RoamingFolderFollowsTheEnvironment) {
  // Copies the value into a string, because the pointer from getenv may stop being valid once the
  // variable is changed.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  std::optional<std::string> xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");

  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(system_data_dir_sources().roaming, stdfs::path("/xdg/config"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(system_data_dir_sources().roaming, stdfs::path("/home/u/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(system_data_dir_sources().roaming, stdfs::path("/home/u/.config"));
  ::unsetenv("HOME");
  // With both variables unset there is no base folder, and the result is an empty optional, not a
  // relative path.
  EXPECT_EQ(system_data_dir_sources().roaming, std::nullopt);
  EXPECT_TRUE(system_data_dir_sources().executable.has_value());

  // Both variables are unset by now, so only those that had a value before need to be put back.
  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
  if (home) ::setenv("HOME", home->c_str(), 1);
}

}  // namespace
}  // namespace vedided::shell
