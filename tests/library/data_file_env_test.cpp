// A data file's read goes through the library folder's file-system environment at every step: the
// root's and the file's opens, the look at what was opened and the reads of its bytes. Each one
// failed in turn fails the read, never giving a short or an empty library; none failed gives the
// whole file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/fs_env.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

using fs::FsCall;

TEST(DataFile, EveryOpenLookAndReadOfTheFileGoesThroughTheFoldersEnvironment) {
  test_support::TempDir dir;
  const std::filesystem::path root = std::filesystem::canonical(dir.path());
  // Larger than one read's probe, so that the bytes take more than one read.
  const std::string bytes(100000, 'j');
  test_support::put(root / "_data" / "library.json", bytes);

  for (const FsCall call : {FsCall::kOpen, FsCall::kStat, FsCall::kRead}) {
    SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)));
    fs::FaultInjectionEnv counting{fs::system_env()};
    {
      const DataFile cache(LibraryFolder::open(root, counting), kLibraryCacheFileName);
      const auto read = cache.read();
      ASSERT_TRUE(read.ok()) << read.error();
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ((*read)->view(), bytes);
    }
    ASSERT_GT(counting.count(call), 0);
    for (int n = 1; n <= counting.count(call); ++n) {
      SCOPED_TRACE("#" + std::to_string(n));
      fs::FaultInjectionEnv env{fs::system_env()};
      env.fail_nth(call, n, EIO);
      const DataFile cache(LibraryFolder::open(root, env), kLibraryCacheFileName);
      const auto read = cache.read();
      EXPECT_FALSE(read.ok()) << "a failed step gave "
                              << (read.ok() && read->has_value() ? (*read)->size() : 0) << " bytes";
    }
  }
}

}  // namespace
}  // namespace vedided::library
