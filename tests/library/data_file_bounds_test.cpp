// Each store of `_data` has its own bound, by its file name: a file of exactly that size is read
// and one byte more is refused "File too large" before any of it is read, the file kept as it is.
// The sizes are written out here, so that a bound that moves, or a store that falls back to
// another's bound, fails. The reads run under a cap on the address space: a file let through
// fails for want of memory (ENOMEM) instead of taking gigabytes, which tells it from a refusal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/library_folder.h"
#include "test_support/address_space.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(DataFile, EachStoreIsReadUpToItsOwnBoundAndNoFurther) {
  const struct Case {
    std::string_view name;
    std::size_t bound;
  } cases[] = {
      {kTagStateFileName, 256 * kMiB},         {kLegacyTagStateFileName, 256 * kMiB},
      {kLibraryCacheFileName, 1024 * kMiB},    {kFingerprintCacheFileName, 2048 * kMiB},
      {kIgnoredDuplicatesFileName, 64 * kMiB},
  };
  for (const Case& c : cases) {
    for (const std::size_t size : {c.bound, c.bound + 1}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(size) + " bytes");
      test_support::TempDir dir;
      const std::filesystem::path root = std::filesystem::canonical(dir.path());
      const std::filesystem::path path = root / "_data" / c.name;
      test_support::sparse_file(path, size);
      fs::FaultInjectionEnv counting{fs::system_env()};
      const DataFile file(LibraryFolder::open(root, counting), c.name);
      Result<std::optional<fs::FileBuffer>> read = Error{"not read"};
      {
        const test_support::AddressSpaceCap cap(16 * kMiB);
        ASSERT_TRUE(cap.held());
        read = file.read();
      }
      ASSERT_FALSE(read.ok());
      if (size == c.bound) {
        EXPECT_EQ(read.error_number(), ENOMEM) << "refused at its bound: " << read.error();
      } else {
        EXPECT_EQ(read.error(), "File too large");
        EXPECT_EQ(counting.count(fs::FsCall::kRead), 0) << "read before it was refused";
      }
      EXPECT_EQ(std::filesystem::file_size(path), size);
    }
  }
}

}  // namespace
}  // namespace vedided::library
