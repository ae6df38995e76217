// The library scan over files that hold correct accented names, Chinese text, and Chinese text
// whose GBK bytes were read as Latin-1, in each form a tagger writes: the records show the names
// as written and the Chinese repaired.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scan/scan_driver.h"
#include "test_support/tag_forms.h"
#include "test_support/temp_dir.h"
#include "test_support/text_tables.h"

namespace vedided::scan {
namespace {

namespace stdfs = std::filesystem;
using test_support::TagForm;

TEST(ScanLibrary, RecordsShowNamesAsWrittenAndRepairedChinese) {
  test_support::TempDir dir;
  const stdfs::path root = dir.path() / "Music";
  std::map<std::string, std::string> expected;  // relPath -> title and artist
  int n = 0;
  auto add = [&](TagForm form, const std::string& stored, const std::string& shown) {
    const std::string rel = std::string(test_support::tag_form_name(form)) + "/" +
                            std::to_string(n++) + test_support::tag_form_extension(form);
    stdfs::create_directories((root / rel).parent_path());
    ASSERT_TRUE(test_support::write_tag_form(root / rel, form, stored, stored)) << stored;
    expected[rel] = shown;
  };
  for (TagForm form : test_support::kTagForms) {
    if (form == TagForm::kApe) continue;  // the scan lists no WavPack file
    const bool latin1 = form == TagForm::kId3v23Latin1;
    for (const char* name : test_support::kAccentedNames) {
      if (!latin1 || test_support::latin1_bytes(name)) add(form, name, name);
    }
    for (const auto& c : test_support::kChineseTexts) {
      add(form, test_support::latin1_reading(test_support::bytes_of_hex(c.gbk_hex)), c.text);
      if (!latin1) add(form, c.text, c.text);
    }
  }

  ScanEnv env;
  env.threads = 4;
  ::testing::internal::CaptureStderr();
  Result<ScanOutcome> outcome = scan_library_v2(root.string(), nullptr, nullptr, env);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(outcome->failed.empty());
  ASSERT_EQ(outcome->tracks.size(), expected.size());
  for (const library::TrackV2& track : outcome->tracks) {
    SCOPED_TRACE(track.rel_path);
    ASSERT_TRUE(expected.contains(track.rel_path));
    EXPECT_EQ(track.title, expected[track.rel_path]);
    EXPECT_EQ(track.artist, expected[track.rel_path]);
  }
}

}  // namespace
}  // namespace vedided::scan
