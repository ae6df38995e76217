/*
 * Runs the folder-picking command through the command table against a fake dialog and compares the
 * JSON text of its reply. Each case sets the folder the dialog will give, calls the command and
 * reads the reply.
 */
#include "library/pick_library_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/commands.h"
#include "shell/dispatch_fixture.h"

namespace vedided::library {
namespace {

// Calls `pick_library_dir` through the library's table, as the page would.
class PickLibraryDir : public ::testing::Test {
 protected:
  std::string pick() { return fx_.reply_text("pick_library_dir"); }
  test_support::FakeDialogs& dialogs() { return fx_.host().fake_dialogs(); }

  shell::testing::DispatchFixture fx_{commands()};
};

TEST_F(PickLibraryDir, AnswersTheChosenFolderOrNullWithTheFixedTitle) {
  struct Case {
    std::optional<std::filesystem::path> picked;
    std::string reply;
  };
  // Expected texts go through dump() so that the quotes inside a path come out escaped. Both the
  // stray byte \xff and the cut-off sequence \xc3 become one U+FFFD each.
  const Case cases[] = {
      {std::filesystem::path("/home/u/音乐/My \"Music\""),
       nlohmann::json("/home/u/音乐/My \"Music\"").dump()},
      {std::nullopt, "null"},
      // Bytes that are not UTF-8 become replacement characters.
      {std::filesystem::path("/m/a\xff"
                             "b\xc3"),
       nlohmann::json("/m/a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD")
           .dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    dialogs().picked_folder = c.picked;
    EXPECT_EQ(pick(), c.reply);
  }
  // The cases share one host, so its record grows by one title a pick.
  EXPECT_EQ(dialogs().shown, std::vector<std::string>(3, "Choose Music Library Folder"));
}

}  // namespace
}  // namespace vedided::library
