// ignored_duplicates.json: the compact form, the all-or-nothing reading, and the writer that never
// loses a file it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "duplicate_stores/test_files.h"
#include "library/data_paths.h"
#include "library/duplicate_stores/ignored_duplicates.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using testing::kFixtures;
using testing::put;
using testing::slurp;

// Called anew for each read and write below, so what one step leaves for the next passes through
// the file on disk and not through a kept LibraryFolder.
LibraryFolder opened(const std::filesystem::path& root) {
  return LibraryFolder::open_text(root, fs::system_env());
}

// The files that the writer set aside in `data_dir` as unreadable.
std::vector<stdfs::path> set_aside(const stdfs::path& data_dir) {
  std::vector<stdfs::path> found;
  // The iterator throws if `data_dir` is absent, so `_data` has to exist before this is called.
  // Its order is unspecified, which is why callers check the count before they look at an entry.
  for (const auto& e : stdfs::directory_iterator(data_dir)) {
    // `rfind` with position 0 can match only at the start, so this is a prefix test. The list file
    // itself has no `.unreadable-` part and is not counted.
    if (e.path().filename().string().rfind("ignored_duplicates.json.unreadable-", 0) == 0) {
      found.push_back(e.path());
    }
  }
  return found;
}

class IgnoredDuplicatesFile : public ::testing::Test {
 protected:
  LibraryFolder folder() const { return opened(dir_.path()); }
  // Builds the path only. `put` creates `_data` on the way; a test that skips `put` has to create
  // it before writing.
  stdfs::path file() const { return dir_.path() / "_data" / "ignored_duplicates.json"; }
  test_support::TempDir dir_;
};

TEST_F(IgnoredDuplicatesFile, GoldenFileReadsAndWritesBackByteForByte) {
  const std::string golden = slurp(kFixtures / "ignored_duplicates.json");
  put(file(), golden);
  IgnoredDuplicatesList list = read_ignored_duplicates(folder());
  ASSERT_EQ(list.items.size(), 2u);
  // The paths of this item hold backslashes, non-ASCII text, quotes and an empty string, so
  // escaping is tested in both directions.
  EXPECT_EQ(list.items[0].reason, DuplicateReason::kFingerprintSimilar);
  EXPECT_EQ(list.items[0].file_paths,
            (std::vector<std::string>{"C:\\Music\\晴天.flac", "/music/a \"b\".mp3", ""}));
  EXPECT_EQ(list.items[0].ignored_at, 1700000000000u);
  // An item without paths is valid and is kept, not dropped.
  EXPECT_TRUE(list.items[1].file_paths.empty());
  // Compared before the write, so a failure here points to the serializer and one at the end of
  // the test to the writer.
  EXPECT_EQ(list.serialize(), golden);
  ASSERT_TRUE(write_ignored_duplicates(folder(), list).ok());
  EXPECT_EQ(slurp(file()), golden);
}

TEST_F(IgnoredDuplicatesFile, FreshListAndNoFile) {
  EXPECT_EQ(IgnoredDuplicatesList{}.serialize(), R"({"version":1,"items":[]})");
  // At this point not even `_data` exists; reading still yields the default list and no error.
  EXPECT_EQ(read_ignored_duplicates(folder()), IgnoredDuplicatesList{});
  // The writer does not create the data folder, and no `put` has done so here.
  stdfs::create_directories(file().parent_path());
  ASSERT_TRUE(write_ignored_duplicates(folder(), IgnoredDuplicatesList{}).ok());
  EXPECT_EQ(slurp(file()), R"({"version":1,"items":[]})");
  EXPECT_TRUE(set_aside(file().parent_path()).empty());
}

// One row of the table: the file text and whether it reads. `name` becomes the suffix of the test
// name, so it must be unique and made of letters and digits.
struct Content {
  const char* name;
  const char* text;
  bool readable;
};

class IgnoredDuplicatesReading : public ::testing::TestWithParam<Content> {};

// A valid item with its keys in the order the serializer writes them. The tests below compare it
// with written output, so a changed order or added space would break them.
constexpr const char* kItem =
    R"({"groupId":"g","reason":"metadata","filePaths":["p"],"ignoredAt":5})";

TEST_P(IgnoredDuplicatesReading, ReadsWholeOrAsEmpty) {
  test_support::TempDir dir;
  put(dir.path() / "_data" / "ignored_duplicates.json", GetParam().text);
  IgnoredDuplicatesList list = read_ignored_duplicates(opened(dir.path()));
  // The readable rows hold one item each. For the others the default list is required, so no part
  // of a refused file may leak into the result.
  if (GetParam().readable) {
    EXPECT_EQ(list.items.size(), 1u);
  } else {
    EXPECT_EQ(list, IgnoredDuplicatesList{});
  }
  // The writer sets aside exactly the files that do not read, and keeps them byte for byte.
  ASSERT_TRUE(write_ignored_duplicates(opened(dir.path()), list).ok());
  const std::vector<stdfs::path> kept = set_aside(dir.path() / "_data");
  // Writing back the list just read replaces a readable file in place, while a refused one has to
  // turn up under its new name.
  ASSERT_EQ(kept.size(), GetParam().readable ? 0u : 1u);
  if (!kept.empty()) {
    EXPECT_EQ(slurp(kept[0]), GetParam().text);
  }
}

// Each refused row breaks one rule: 5.5 is no integer, and 2147483648 is one more than a signed
// 32-bit integer holds. An accepted KeyTwice would equal the default list too, so there only the
// count of set-aside files shows the refusal.
INSTANTIATE_TEST_SUITE_P(
    DuplicateStores, IgnoredDuplicatesReading,
    ::testing::Values(
        Content{
            "Plain",
            R"({"version":1,"items":[{"groupId":"g","reason":"metadata","filePaths":["p"],"ignoredAt":5}]})",
            true},
        Content{
            "ExtraKeys",
            R"({"x":[1],"version":1,"items":[{"groupId":"g","more":{},"reason":"metadata","filePaths":["p"],"ignoredAt":5}]})",
            true},
        Content{
            "ReasonOtherCase",
            R"({"version":1,"items":[{"groupId":"g","reason":"Metadata","filePaths":["p"],"ignoredAt":5}]})",
            false},
        Content{"NoIgnoredAt",
                R"({"version":1,"items":[{"groupId":"g","reason":"metadata","filePaths":["p"]}]})",
                false},
        Content{
            "NegativeIgnoredAt",
            R"({"version":1,"items":[{"groupId":"g","reason":"metadata","filePaths":["p"],"ignoredAt":-1}]})",
            false},
        Content{
            "FractionIgnoredAt",
            R"({"version":1,"items":[{"groupId":"g","reason":"metadata","filePaths":["p"],"ignoredAt":5.5}]})",
            false},
        Content{"VersionTooLarge", R"({"version":2147483648,"items":[]})", false},
        Content{
            "PathNumber",
            R"({"version":1,"items":[{"groupId":"g","reason":"metadata","filePaths":[1],"ignoredAt":5}]})",
            false},
        Content{
            "NullGroup",
            R"({"version":1,"items":[{"groupId":null,"reason":"metadata","filePaths":[],"ignoredAt":5}]})",
            false},
        Content{"KeyTwice", R"({"version":1,"version":1,"items":[]})", false},
        Content{"ByteOrderMark", "\xEF\xBB\xBF{\"version\":1,\"items\":[]}", false},
        Content{"NotUtf8",
                "{\"version\":1,\"items\":[{\"groupId\":\"\xC3\",\"reason\":\"metadata\","
                "\"filePaths\":[],\"ignoredAt\":5}]}",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IgnoredDuplicatesFile, VersionAndOnlyKnownKeysSurviveAWrite) {
  // Version 7 and the unknown key `extra` do not make the file unreadable. The version is carried
  // through to the rewritten text, the key is lost.
  put(file(), std::string(R"({"version":7,"extra":true,"items":[)") + kItem + "]}");
  IgnoredDuplicatesList list = read_ignored_duplicates(folder());
  EXPECT_EQ(list.version, 7);
  ASSERT_TRUE(write_ignored_duplicates(folder(), list).ok());
  EXPECT_EQ(slurp(file()), std::string(R"({"version":7,"items":[)") + kItem + "]}");
  EXPECT_EQ(read_ignored_duplicates(folder()), list);
}

// A file that exists but does not read is kept beside the new list, byte for byte, instead of
// being overwritten by it.
TEST_F(IgnoredDuplicatesFile, UnreadableFileIsSetAsideNotOverwritten) {
  // The first item is valid; the second spells its reason `FileHash`, a case the codec refuses.
  // That one item makes the whole file unreadable.
  const std::string damaged =
      std::string(R"({"version":1,"items":[)") + kItem +
      R"(,{"groupId":"h","reason":"FileHash","filePaths":[],"ignoredAt":1}]})";
  put(file(), damaged);
  IgnoredDuplicatesList list = read_ignored_duplicates(folder());
  ASSERT_TRUE(list.items.empty());
  list.items.push_back({"new", DuplicateReason::kAcoustId, {"/a"}, 9});
  ASSERT_TRUE(write_ignored_duplicates(folder(), list).ok());
  // The new list has to be in place under the usual name before the set-aside copy is looked at.
  EXPECT_EQ(read_ignored_duplicates(folder()), list);

  const std::vector<stdfs::path> kept = set_aside(file().parent_path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(slurp(kept[0]), damaged);
  for (const auto& e : stdfs::directory_iterator(file().parent_path())) {
    if (e.path() != kept[0]) {
      EXPECT_EQ(e.path().filename(), "ignored_duplicates.json");  // no temporary file left behind
    }
  }
}

// A list above its bound reads as empty; the next write sets it aside whole rather than replace it.
TEST_F(IgnoredDuplicatesFile, ListAboveItsBoundReadsEmptyAndIsSetAside) {
  // One byte past the bound, the nearest size that must be refused.
  test_support::sparse_file(file(), kMaxIgnoredDuplicatesBytes + 1);
  EXPECT_EQ(read_ignored_duplicates(folder()), IgnoredDuplicatesList{});
  // This variant tells a file that was not read from an empty list, which the plain read returns
  // alike.
  EXPECT_FALSE(read_ignored_duplicates_if_present(folder()).has_value());
  IgnoredDuplicatesList list;
  list.items.push_back({"new", DuplicateReason::kAcoustId, {"/a"}, 9});
  ASSERT_TRUE(write_ignored_duplicates(folder(), list).ok());
  EXPECT_EQ(read_ignored_duplicates(folder()), list);
  const std::vector<stdfs::path> kept = set_aside(file().parent_path());
  ASSERT_EQ(kept.size(), 1u);
  // The size alone shows that the file was moved whole, without loading it into memory.
  EXPECT_EQ(stdfs::file_size(kept[0]), kMaxIgnoredDuplicatesBytes + 1);
}

TEST_F(IgnoredDuplicatesFile, WriteNeedsTheDataFolder) {
  // The folder `missing` is never created. The write has to fail, and must not create the library
  // root as a side effect.
  Status st = write_ignored_duplicates(opened(dir_.path() / "missing"), IgnoredDuplicatesList{});
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(stdfs::exists(dir_.path() / "missing"));
}

}  // namespace
}  // namespace vedided::library
