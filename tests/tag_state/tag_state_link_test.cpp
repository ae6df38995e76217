// The tag state and its legacy file are read and written beneath the library folder: a `_data`,
// velmora.tags.v2.json or velmora.tags.v1.json that is a link out of the library is refused, and
// the other library's document (its tag assignments) stays byte for byte; one into the library is
// followed, its target read, migrated or rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/tag_state/library_cache_keys.h"
#include "library/tag_state/tag_state_store.h"
#include "test_support/cache_links.h"
#include "test_support/files.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;

const std::string kRefused = kDataOutsideLibrary;

// A document whose one tag group is named `marker`, in the current or the legacy form.
void write_tags(const stdfs::path& dir, const std::string& marker, bool legacy) {
  const std::string group =
      R"({"id":"g","name":")" + marker + R"(","order":0,"color":"c","tags":[],"aiEnabled":false})";
  test_support::put(
      data_dir_path(dir) / (legacy ? kLegacyTagStateFileName : kTagStateFileName),
      legacy ? R"({"version":1,"tagGroups":[)" + group + R"(],"assignments":{}})"
             : R"({"version":2,"tagGroups":[)" + group + R"(],"audioAssignments":{"k":["t"]}})");
}

std::string group_name(const nlohmann::json& reply) {
  return reply.is_object() ? reply["tagGroups"][0]["name"].get<std::string>() : "no document";
}

class TagStateLinks : public ::testing::TestWithParam<test_support::CacheLinkCase> {
 protected:
  stdfs::path make(bool legacy) {
    library_.emplace(GetParam(), legacy ? kLegacyTagStateFileName : kTagStateFileName,
                     [legacy](const stdfs::path& dir, const std::string& marker) {
                       write_tags(dir, marker, legacy);
                     });
    places_ = library_->places();
    return library_->root();
  }
  std::optional<test_support::CacheLinkLibrary> library_;
  test_support::CacheLinkPlaces places_;
};

TEST_P(TagStateLinks, ReadAndWriteOfTheDocument) {
  const test_support::CacheLinkCase& c = GetParam();
  const stdfs::path root = make(false);
  const stdfs::path theirs = data_dir_path(places_.other) / kTagStateFileName;
  const std::string before = slurp(theirs);

  auto read = read_tag_state(LibraryFolder::open_text(root, fs::system_env()));
  ::testing::internal::CaptureStderr();
  Status written = write_tag_state(
      root.string(), nlohmann::json::parse(R"({"version":9,"tagGroups":[],"audioAssignments":{}})"),
      fs::system_env());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(theirs), before);
  if (!c.inside) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "read tag state failed: " + kRefused);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(),
              (c.data_link ? "create cache dir failed: " : "write tag state failed: ") + kRefused);
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(group_name(*read), "inside");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(stdfs::is_symlink(c.data_link ? data_dir_path(root) : tag_state_path(root)));
  EXPECT_NE(slurp(data_dir_path(places_.held) / kTagStateFileName).find("\"version\": 9"),
            std::string::npos);
}

// The legacy file alone: out of the library it is not migrated (nothing is written anywhere);
// inside, it is migrated and the new document written in the library's `_data`.
TEST_P(TagStateLinks, MigrationOfTheLegacyFile) {
  const test_support::CacheLinkCase& c = GetParam();
  const stdfs::path root = make(true);
  const std::string before = slurp(data_dir_path(places_.other) / kLegacyTagStateFileName);

  ::testing::internal::CaptureStderr();
  auto read = read_tag_state(LibraryFolder::open_text(root, fs::system_env()));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(slurp(data_dir_path(places_.other) / kLegacyTagStateFileName), before);
  EXPECT_FALSE(stdfs::exists(data_dir_path(places_.other) / kTagStateFileName));
  if (!c.inside) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(
        read.error(),
        (c.data_link ? "read tag state failed: " : "read legacy tag state failed: ") + kRefused);
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(group_name(*read), "inside");
  EXPECT_TRUE(stdfs::is_regular_file(tag_state_path(root)));
}

INSTANTIATE_TEST_SUITE_P(Stores, TagStateLinks, ::testing::ValuesIn(test_support::kCacheLinkCases),
                         [](const auto& info) {
                           return test_support::cache_link_test_name(info.param);
                         });

}  // namespace
}  // namespace vedided::library
