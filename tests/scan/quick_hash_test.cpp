#include "scan/quick_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "common/digest.h"
#include "scan_fixture.h"
#include "test_support/digest.h"

namespace vedided::scan {
namespace {

using testing::write_file;

// The hashed bytes written out by hand: length as u64 LE, head window, tail window when longer.
std::string reference_hash(const std::string& content) {
  std::string bytes;
  const std::uint64_t n = content.size();
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xff);
  const std::size_t window = 262144;
  bytes += content.substr(0, std::min<std::size_t>(n, window));
  if (n > window) bytes += content.substr(n - window, window);
  return test_support::sha256_hex(bytes);
}

std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

TEST(QuickFileHash, WindowBoundaries) {
  test_support::TempDir dir;
  for (std::size_t size :
       {0u, 1u, 262143u, 262144u, 262145u, 524287u, 524288u, 524289u, 1000000u}) {
    const std::string content = patterned(size);
    const auto path = dir.path() / ("f" + std::to_string(size));
    write_file(path, content);
    auto hash = quick_file_hash(path);
    ASSERT_TRUE(hash.ok()) << hash.error();
    EXPECT_EQ(*hash, reference_hash(content)) << size;
  }
}

TEST(QuickFileHash, KnownValues) {
  test_support::TempDir dir;
  write_file(dir.path() / "empty", "");
  // An empty file hashes its eight zero length bytes alone.
  EXPECT_EQ(*quick_file_hash(dir.path() / "empty"), test_support::sha256_hex(std::string(8, '\0')));

  // 262,145 bytes: the tail window starts at offset 1, so a change of the first byte changes
  // the head only and one of the last byte the tail only; both change the hash.
  std::string content = patterned(262145);
  write_file(dir.path() / "a", content);
  const std::string base = *quick_file_hash(dir.path() / "a");
  content.back() ^= 1;
  write_file(dir.path() / "a", content);
  EXPECT_NE(*quick_file_hash(dir.path() / "a"), base);

  // Bytes outside both windows do not count.
  std::string big = patterned(600000);
  write_file(dir.path() / "b", big);
  const std::string big_hash = *quick_file_hash(dir.path() / "b");
  big[300000] ^= 1;
  write_file(dir.path() / "b", big);
  EXPECT_EQ(*quick_file_hash(dir.path() / "b"), big_hash);
}

TEST(QuickFileHash, Failures) {
  test_support::TempDir dir;
  auto missing = quick_file_hash(dir.path() / "missing.mp3");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "open failed: No such file or directory");
  auto folder = quick_file_hash(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "open failed: Is a directory");  // regular files only
}

}  // namespace
}  // namespace vedided::scan
