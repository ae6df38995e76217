#include "common/fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/address_space.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::fs {
namespace {

struct UnderRootCase {
  const char* path;
  const char* root;
  bool under;
};

TEST(Fs, IsUnderRootComparesWholeComponents) {
  const UnderRootCase cases[] = {
      {"/music", "/music", true},
      {"/music/a.mp3", "/music", true},
      {"/music/x/y/z.flac", "/music", true},
      {"/music2", "/music", false},
      {"/music2/a.mp3", "/music", false},
      {"/musi", "/music", false},
      {"/", "/music", false},
      {"/music/a", "/music/", true},
      {"/other/music/a", "/music", false},
      {"/anything", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_under_root(c.path, c.root), c.under) << c.path << " under " << c.root;
  }
}

TEST(Fs, CanonicalPathResolvesSymlinksAndDots) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real/sub");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto c = canonical_path(dir.path() / "link/sub/../sub");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c, std::filesystem::canonical(dir.path()) / "real/sub");
  EXPECT_FALSE(canonical_path(dir.path() / "missing").ok());
}

TEST(Fs, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  test_support::TempDir dir;
  auto file = dir.path() / "library.json";
  ASSERT_TRUE(atomic_write_file(file, "old contents that are longer", system_env()).ok());
  ASSERT_TRUE(atomic_write_file(file, "new", system_env()).ok());
  EXPECT_EQ(*read_file(file), "new");
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Fs, AtomicWriteFailureKeepsOldFile) {
  test_support::TempDir dir;
  auto file = dir.path() / "missing-folder" / "x.json";
  EXPECT_FALSE(atomic_write_file(file, "x", system_env()).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

// Only the named files are in `dir` (no temporary file was left behind).
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Fs, AtomicWriterReplacesOnlyOnCommit) {
  test_support::TempDir dir;
  const auto file = dir.path() / "library.json";
  ASSERT_TRUE(atomic_write_file(file, "old", system_env()).ok());
  {
    AtomicFileWriter w(file, system_env());
    w.write("first piece, ");
    w.write("");
    w.write("second piece");
    EXPECT_TRUE(w.status().ok());
    EXPECT_EQ(*read_file(file), "old");  // readers see the old file until the rename
    // The temporary is anonymous until the commit names it.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});
    ASSERT_TRUE(w.commit().ok());
  }
  EXPECT_EQ(*read_file(file), "first piece, second piece");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});

  // Given up before the commit: the temporary file goes, the old file stays.
  {
    AtomicFileWriter w(file, system_env());
    w.write("never committed");
  }
  EXPECT_EQ(*read_file(file), "first piece, second piece");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});

  AtomicFileWriter missing(dir.path() / "missing-folder" / "x.json", system_env());
  EXPECT_EQ(missing.status().error(), "No such file or directory");
  missing.write("x");
  EXPECT_EQ(missing.commit().error(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

// A write that fails part way (here the file size limit) sticks, removes the temporary file at
// once and leaves the old file as it was.
TEST(Fs, AtomicWriterFailurePartWayKeepsOldFile) {
  test_support::TempDir dir;
  const auto file = dir.path() / "library.json";
  ASSERT_TRUE(atomic_write_file(file, "old", system_env()).ok());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status committed;
  {
    AtomicFileWriter w(file, system_env());
    w.write(std::string(600, 'a'));
    EXPECT_TRUE(w.status().ok());
    w.write(std::string(600, 'b'));
    EXPECT_FALSE(w.status().ok());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});
    w.write("more");
    committed = w.commit();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(committed.error(), "File too large");
  EXPECT_EQ(*read_file(file), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"library.json"});
}

TEST(Fs, FileBufferHoldsTheWholeFileAndANul) {
  constexpr std::size_t kBound = std::size_t{64} << 20;
  test_support::TempDir dir;
  std::string big(5u << 20, 'x');  // more than two huge pages
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  const std::string cases[] = {"", "{}", std::string("a\0b", 3), big};
  for (const std::string& bytes : cases) {
    const auto file = dir.path() / "f";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Result<FileBuffer> buf = read_file_buffer(file, kBound);
    ASSERT_TRUE(buf.ok()) << buf.error();
    ASSERT_EQ(buf->size(), bytes.size());
    EXPECT_TRUE(buf->view() == bytes);
    EXPECT_EQ(buf->data()[bytes.size()], '\0');
    FileBuffer moved = std::move(buf).value();
    EXPECT_TRUE(moved.view() == bytes);
  }
  // A file whose size the system does not tell up front (0) is read to its end, the buffer
  // growing past its first page.
  Result<FileBuffer> proc = read_file_buffer("/proc/self/smaps", kBound);
  ASSERT_TRUE(proc.ok()) << proc.error();
  EXPECT_GT(proc->size(), 16384u);
  EXPECT_EQ(proc->view().back(), '\n');
  EXPECT_EQ(proc->data()[proc->size()], '\0');
  EXPECT_NE(proc->view().rfind("VmFlags"), std::string_view::npos);
  EXPECT_EQ(read_file_buffer(dir.path() / "missing", kBound).error(), "No such file or directory");
  EXPECT_FALSE(read_file_buffer(dir.path(), kBound).ok());
}

// A bound on what is read: a file at it is read whole; one above it is refused before any of it is
// read and before any memory is taken for it (under a cap on the address space that a buffer of
// the file's size would break: a read that mapped the buffer first would fail "Cannot allocate
// memory" instead); one whose size the system does not tell up front as soon as it passes the
// bound.
TEST(Fs, FileBufferRefusesAFileAboveItsBound) {
  test_support::TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t max_bytes;
    bool read;
  } cases[] = {{0, 0, true},
               {10, 10, true},
               {11, 10, false},
               {1, 0, false},
               {std::size_t{3} << 30, std::size_t{1} << 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, bound " + std::to_string(c.max_bytes));
    const auto file = dir.path() / "f";
    if (c.size > 4096) {
      test_support::sparse_file(file, c.size);
    } else {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(c.size, 'x');
    }
    Result<OpenFile> opened = open_regular(file);
    ASSERT_TRUE(opened.ok()) << opened.error();
    FaultInjectionEnv counting{system_env()};
    Result<FileBuffer> buf = Error{"not read"};
    {
      const test_support::AddressSpaceCap cap(std::size_t{16} << 20);
      ASSERT_TRUE(cap.held());
      buf = read_file_buffer(std::move(*opened), counting, c.max_bytes);
    }
    if (c.read) {
      ASSERT_TRUE(buf.ok()) << buf.error();
      EXPECT_EQ(buf->size(), c.size);
    } else {
      ASSERT_FALSE(buf.ok());
      EXPECT_EQ(buf.error(), "File too large");
      EXPECT_EQ(buf.error_number(), EFBIG);
      EXPECT_EQ(counting.count(FsCall::kRead), 0) << "read before it was refused";
    }
    // The path form keeps the same bound.
    Result<FileBuffer> by_path = Error{"not read"};
    {
      const test_support::AddressSpaceCap cap(std::size_t{16} << 20);
      ASSERT_TRUE(cap.held());
      by_path = read_file_buffer(file, c.max_bytes);
    }
    EXPECT_EQ(by_path.ok(), c.read) << (by_path.ok() ? "read" : by_path.error());
    EXPECT_EQ(std::filesystem::file_size(file), c.size);
  }
  Result<OpenFile> proc = open_regular("/proc/self/smaps");
  ASSERT_TRUE(proc.ok()) << proc.error();
  Result<FileBuffer> grown = read_file_buffer(std::move(*proc), system_env(), 1000);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), "File too large");
}

TEST(Fs, RenameNoReplaceRefusesExistingTarget) {
  test_support::TempDir dir;
  auto a = dir.path() / "a.mp3";
  auto b = dir.path() / "b.mp3";
  ASSERT_TRUE(atomic_write_file(a, "A", system_env()).ok());
  ASSERT_TRUE(atomic_write_file(b, "B", system_env()).ok());
  EXPECT_FALSE(rename_no_replace(a, b, system_env()).ok());
  EXPECT_EQ(*read_file(b), "B");
  EXPECT_EQ(*read_file(a), "A");
  auto c = dir.path() / "c.mp3";
  ASSERT_TRUE(rename_no_replace(a, c, system_env()).ok());
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(*read_file(c), "A");
}

TEST(Fs, ReadFileReportsTheCause) {
  auto r = read_file("/nonexistent/for/sure");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
}  // namespace vedided::fs
